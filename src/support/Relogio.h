#pragma once

#include <QDateTime>

#include <functional>

// The one source of "now" for anything that writes dates, so tests can fix the clock.
namespace TRelogio {

QDateTime Agora();

// Tests only: every later Agora() answers `fonte()`; an empty function restores the real clock.
void Definir(std::function<QDateTime()> fonte);

} // namespace TRelogio
