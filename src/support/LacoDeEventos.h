#pragma once

// Called by each program before it makes its application object: the kind of event loop every
// thread of the process then gets, the network client's own included.
void PrepararLacoDeEventos();
