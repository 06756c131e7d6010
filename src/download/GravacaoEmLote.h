#pragma once

#include <QString>
#include <QStringList>

// A run writes its downloads without waiting for the disk after each file; they are made durable
// in one batch before the installation takes them. Until then a note beside the download folder names
// the start of the system that wrote them: the death of the process loses nothing that was
// written, the machine's loses what was not yet on disk, and only the note can tell which of the
// two a later run follows.
class TGravacaoEmLote
{
public:
    // Added to the folder's own name.
    static constexpr auto kNota = u".gravacao-pendente";

    // Before a run writes into `pasta`: files an earlier run wrote there under another start of
    // the system, and never made durable, may hold anything, so they all go; then this run's
    // note, itself on disk before any download. Raises EErro.
    static void Iniciar(const QString& pasta);
    // Every one of `arquivos` on disk, names included; then the note goes. Raises EErro.
    static void Concluir(const QString& pasta, const QStringList& arquivos);
    // Every one of `arquivos` on disk, names included. Raises EErro.
    static void Descarregar(const QStringList& arquivos);
};
