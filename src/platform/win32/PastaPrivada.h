#pragma once

// Internal to the Windows backend and its tests.

#include "../Plataforma.h"

#include <windows.h>

namespace Plataforma::Win32 {

// How a folder's descriptor leaves it for `PrepararPastaPrivada`: owned by `usuario` or by the
// owner this account gives what it creates (`donoPadrao`, may be null), and writable by nobody but
// them, the system and the administrators.
EstadoDaPastaPrivada AvaliarDescritorDaPasta(PSECURITY_DESCRIPTOR descritor, PSID usuario, PSID donoPadrao);

} // namespace Plataforma::Win32
