// Carries only a version resource; the tests read it, nobody runs it.
int main() { return 0; }
