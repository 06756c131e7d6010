/*
 * Turns the argument list into a TOpcoesDoConsole in two passes and holds the help text. The first
 * pass walks the arguments once, fills the options and sets aside the positional arguments and the
 * option names used. The second runs only without an error or a help request: it takes the first
 * positional as the command and checks options and argument count against what that command
 * accepts. Splitting the work lets options stand before or after the command. The outcome travels
 * in `erro`, which callers must look at before using the result, since a refused line returns
 * partly filled options.
 */
#include "OpcoesDoConsole.h"

#include <algorithm>
#include <limits>

namespace {

// Reads a whole decimal number within the closed range `minimo` to `maximo`. Text that is not a
// number, or that overflows int, clears `ok` and gives nullopt just like a value out of range, so
// callers have one failure to report. With 1 and 86400, "86400" is accepted while "0" and "12x"
// are not.
std::optional<int> Inteiro(const QString& texto, int minimo, int maximo)
{
    bool ok = false;
    const int valor = texto.toInt(&ok);
    if (!ok || valor < minimo || valor > maximo) {
        return std::nullopt;
    }
    return valor;
}

} // namespace

// Never throws a usage error: the first problem found is put in `erro` and ends the reading. An
// old message in `erro` is cleared on entry, so the caller may reuse the same string.
TOpcoesDoConsole TOpcoesDoConsole::Ler(const QStringList& argumentos, QString& erro)
{
    TOpcoesDoConsole opcoes;
    erro.clear();
    QStringList posicionais;
    // Becomes true after a bare "--"; from then on even an argument that starts with a dash is
    // positional, such as a backup file named "-x".
    bool soPosicionais = false;
    // Names only, without their values, kept until the command is known and its accepted list can
    // be applied.
    QStringList usadas;
    for (qsizetype i = 0; i < argumentos.size() && erro.isEmpty(); ++i) {
        const QString& argumento = argumentos[i];
        // A lone "-" counts as a positional argument, not as an option without a name.
        if (soPosicionais || !argumento.startsWith(QLatin1Char('-')) || argumento == QStringLiteral("-")) {
            posicionais << argumento;
            continue;
        }
        if (argumento == QStringLiteral("--")) {
            soPosicionais = true;
            continue;
        }
        if (argumento == QStringLiteral("-h") || argumento == QStringLiteral("--help") || argumento == QStringLiteral("--ajuda")) {
            opcoes.ajuda = true;
            continue;
        }
        // Split at the first "=" only, so the value may contain others: "--senha=a=b" gives the
        // name "--senha" and the value "a=b".
        const qsizetype igual = argumento.indexOf(QLatin1Char('='));
        // Only the option's name ever goes into a message: its value may be a password.
        const QString nome = igual < 0 ? argumento : argumento.left(igual);
        // No value and an empty value are different: "--numero=" holds an empty string here, which
        // is refused below instead of taking the next argument.
        std::optional<QString> valor;
        if (igual >= 0) {
            valor = argumento.mid(igual + 1);
        }
        // Gives the value written after "=", or else consumes the next argument by advancing the
        // loop's own `i`, so that argument is not read again as an option or command. The next
        // argument is taken even if it starts with a dash. A missing or blank value sets `erro`
        // and returns nullopt; a good one comes back untrimmed, leaving each option to decide
        // about spaces.
        const auto exigirValor = [&]() -> std::optional<QString> {
            if (!valor) {
                if (i + 1 >= argumentos.size()) {
                    erro = QStringLiteral("A opção %1 precisa de um valor.").arg(nome);
                    return std::nullopt;
                }
                valor = argumentos[++i];
            }
            if (valor->trimmed().isEmpty()) {
                erro = QStringLiteral("A opção %1 precisa de um valor.").arg(nome);
                return std::nullopt;
            }
            return valor;
        };
        if (nome == QStringLiteral("--testar")) {
            if (valor) {
                erro = QStringLiteral("A opção %1 não aceita valor.").arg(nome);
            }
            opcoes.testar = true;
        } else if (nome == QStringLiteral("--numero")) {
            if (const auto v = exigirValor()) {
                opcoes.numero = v->trimmed();
            }
        } else if (nome == QStringLiteral("--senha")) {
            if (const auto v = exigirValor()) {
                // Kept exactly as typed, unlike the number, because spaces at either end may
                // belong to the password.
                opcoes.senha = *v;
            }
        } else if (nome == QStringLiteral("--aguardar")) {
            // "--aguardar 300" as well as "--aguardar=300": a number after it is its value, since
            // no module code is made of digits.
            if (!valor && i + 1 < argumentos.size() && !argumentos[i + 1].isEmpty() &&
                std::all_of(argumentos[i + 1].begin(), argumentos[i + 1].end(),
                            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
                // The digits are consumed whatever their size, so "--aguardar 0" fails the range
                // check below rather than leaving "0" as a module code. Anything else, as in
                // "--aguardar atualizar", stays for the next turn of the loop and the default wait
                // applies.
                valor = argumentos[++i];
            }
            if (!valor) {
                opcoes.aguardarSegundos = kAguardarPadraoSegundos;
            } else if (const auto segundos = Inteiro(*valor, 1, kAguardarMaximoSegundos)) {
                opcoes.aguardarSegundos = segundos;
            } else {
                erro = QStringLiteral("--aguardar aceita de 1 a %1 segundos.").arg(kAguardarMaximoSegundos);
            }
        } else if (nome == QStringLiteral("--limite")) {
            if (const auto v = exigirValor()) {
                if (const auto limite = Inteiro(*v, 1, std::numeric_limits<int>::max())) {
                    opcoes.limite = limite;
                } else {
                    erro = QStringLiteral("--limite precisa de um número inteiro maior que zero.");
                }
            }
        } else {
            erro = QStringLiteral("Opção desconhecida: %1").arg(nome);
        }
        // A repeated option is listed twice, which does no harm to the check below; its last value
        // is the one that stays.
        if (erro.isEmpty()) {
            usadas << nome;
        }
    }
    // Help returns before the command is looked at, so "--help" works alone or beside an unknown
    // command. An error found in the first pass is still set, even when help was also asked for.
    if (!erro.isEmpty() || opcoes.ajuda) {
        return opcoes;
    }
    if (posicionais.isEmpty()) {
        erro = QStringLiteral("Nenhum comando informado.");
        return opcoes;
    }
    // The first positional is the command wherever it stands: "--limite 5 historico" and
    // "historico --limite 5" read the same. What remains are its arguments, in order.
    opcoes.comando = posicionais.takeFirst();
    opcoes.argumentos = posicionais;

    QStringList aceitas;
    // Zero is the rule for commands that do not change it, so "status 12" is refused as having too
    // many arguments.
    qsizetype maximoDeArgumentos = 0;
    if (opcoes.comando == QStringLiteral("status")) {
        aceitas = {QStringLiteral("--numero"), QStringLiteral("--senha")};
    } else if (opcoes.comando == QStringLiteral("atualizar")) {
        aceitas = {QStringLiteral("--numero"), QStringLiteral("--senha"), QStringLiteral("--aguardar")};
        // No practical limit: any number of module codes may follow.
        maximoDeArgumentos = std::numeric_limits<qsizetype>::max();
    } else if (opcoes.comando == QStringLiteral("validar")) {
        aceitas = {QStringLiteral("--numero"), QStringLiteral("--senha")};
    } else if (opcoes.comando == QStringLiteral("backup")) {
        aceitas = {QStringLiteral("--testar")};
        // The test takes the newest archive of the backup folder, never a named one.
        maximoDeArgumentos = opcoes.testar ? 0 : 1;
    } else if (opcoes.comando == QStringLiteral("historico")) {
        aceitas = {QStringLiteral("--limite")};
    } else {
        erro = QStringLiteral("Comando desconhecido: %1").arg(opcoes.comando);
        return opcoes;
    }
    // An option that is valid in itself but belongs to another command is an error, not ignored:
    // "status --limite 5" stops here. A new option must therefore be added both to the loop above
    // and to the list of each command that takes it.
    for (const QString& usada : std::as_const(usadas)) {
        if (!aceitas.contains(usada)) {
            erro = QStringLiteral("O comando %1 não aceita a opção %2.").arg(opcoes.comando, usada);
            return opcoes;
        }
    }
    if (opcoes.argumentos.size() > maximoDeArgumentos) {
        erro = QStringLiteral("Argumentos demais para o comando %1.").arg(opcoes.comando);
    }
    return opcoes;
}

// The text is fixed and is not built from the constants or the parser: the 600 seconds, the option
// names and the commands are written out by hand, so a change to kAguardarPadraoSegundos or to Ler
// must be repeated here.
QString TextoDeAjuda()
{
    return QStringLiteral(
        "Uso: ob-console [opções] <comando> [argumentos]\n"
        "\n"
        "Atualiza e consulta a instalação do Orbitel desta pasta sem a janela: para tarefas agendadas,\n"
        "acesso remoto e scripts. Usa a mesma pasta, as mesmas configurações, o login salvo, o log e o\n"
        "histórico da janela. Nunca lê a entrada padrão.\n"
        "\n"
        "Comandos:\n"
        "  status                  entra e mostra os módulos do contrato: código, nome, versão instalada,\n"
        "                          versão publicada, data de liberação e situação\n"
        "  atualizar [códigos...]  baixa e instala os módulos desatualizados, ou só os módulos indicados\n"
        "                          (também os ainda não instalados)\n"
        "  validar                 verifica a pasta de instalação dos módulos já na versão publicada e\n"
        "                          baixa de novo os arquivos ausentes, corrompidos ou desatualizados\n"
        "                          (não corrige nem atualiza os executáveis .exe dos sistemas)\n"
        "  backup [arquivo]        faz agora o backup do banco de dados: o arquivo do dia na pasta de\n"
        "                          backups, ou o arquivo indicado; mostra onde ficou e o tamanho. O do\n"
        "                          dia também vai para a cópia em outro local, quando definida\n"
        "  backup --testar         restaura o backup mais recente num banco temporário do servidor e\n"
        "                          confere tabelas e linhas com as contadas no backup; apaga-o depois\n"
        "  historico               mostra o histórico de downloads, do mais recente ao mais antigo\n"
        "\n"
        "Opções:\n"
        "  --numero <CPF/CNPJ>     entra com este número em vez do login salvo\n"
        "  --senha <senha>         a senha; prefira a variável de ambiente ORBITEL_SENHA, pois a linha de\n"
        "                          comando fica visível para outros processos da máquina\n"
        "  --aguardar [segundos]   atualizar: com sistemas abertos, aguarda que sejam fechados e tenta de\n"
        "                          novo, por até 600 segundos ou o tempo indicado; sem ela, falha\n"
        "  --limite <N>            historico: só os N registros mais recentes\n"
        "  -h, --help              mostra esta ajuda\n"
        "\n"
        "Sem --numero, vale o login salvo pela janela; a senha vem de --senha, de ORBITEL_SENHA ou do\n"
        "login salvo. A senha nunca é mostrada nem registrada no log.\n"
        "\n"
        "Enquanto a janela do Orbitel baixa, valida ou faz backup nesta pasta, atualizar, validar e\n"
        "backup recusam-se a começar (e a janela, enquanto o console trabalha). Ctrl-C encerra com segurança:\n"
        "nenhum arquivo fica pela metade. Um arquivo de trava da pasta (.orbitel-execucao.trava) que não pode\n"
        "ser usado (um vínculo, uma pasta, um pipe, ou um arquivo de outro usuário que este não pode ler)\n"
        "também impede a execução: a mensagem diz o que há de errado, com o código 1, pois esperar não resolve.\n"
        "\n"
        "Códigos de saída:\n"
        "  0    sucesso, também quando não havia nada a fazer\n"
        "  1    uma etapa falhou (download, instalação, backup); backup --testar: os dados não voltaram\n"
        "  2    uso incorreto\n"
        "  3    login recusado ou não informado\n"
        "  4    servidor inacessível ou com erro\n"
        "  5    há sistemas abertos na pasta\n"
        "  6    outra execução do Orbitel ocupa esta pasta\n"
        "  7    backup: o backup do dia foi gravado, mas a cópia em outro local falhou\n"
        "  130  interrompido (Ctrl-C)\n");
}
