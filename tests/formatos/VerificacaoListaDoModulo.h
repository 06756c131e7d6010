#pragma once

// What must hold for any module file list, however hostile: shared by the fuzzer and by the
// ordinary suites, which replay the fuzzers' corpus with it.

#include "formatos/ListaDoModulo.h"
#include "escrita/Excecoes.h"

#include <QByteArray>
#include <QString>

// False when a line got through that could move a write out of its folder, a resolved folder
// still holds a "." or ".." part, or a field broke a rule of the format.
inline bool VerificarListaDoModulo(const QByteArray& conteudo)
{
    static const TLeitorDeDataHora leitor(QStringLiteral("dd/MM/yyyy"), QStringLiteral("HH:mm:ss"));
    const QString base = QStringLiteral("/opt/orbitel/app");
    const QStringList linhas = TListaDoModulo::Linhas(conteudo);
    for (const QString& linha : linhas) {
        if (linha.contains(QLatin1Char('\r')) || linha.contains(QLatin1Char('\n'))) {
            return false;
        }
        for (const QString& campo : TListaDoModulo::Campos(linha)) {
            if (campo.isEmpty() || campo.contains(QLatin1Char('"'))) {
                return false;
            }
        }
        try {
            const TArquivoDoModulo arquivo = TListaDoModulo::LerLinha(linha, leitor);
            if (!TListaDoModulo::NomeSimples(arquivo.Nome) || !arquivo.Data.isValid() ||
                arquivo.PastaRemota.contains(QLatin1Char('\\'))) {
                return false;
            }
            const auto pasta = TListaDoModulo::ResolverDestino(arquivo.Destino, base);
            if (pasta && arquivo.Destino.contains(QStringLiteral("{app}"), Qt::CaseInsensitive) &&
                *pasta != base && !pasta->startsWith(base + QLatin1Char('/'))) {
                return false;
            }
            if (pasta &&
                (pasta->contains(QStringLiteral("/../")) || pasta->endsWith(QStringLiteral("/..")) ||
                 pasta->contains(QStringLiteral("/./")) || pasta->endsWith(QStringLiteral("/.")))) {
                return false;
            }
        } catch (const EErro&) {
        }
    }
    return true;
}
