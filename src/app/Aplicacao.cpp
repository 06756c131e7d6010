#include "Aplicacao.h"

#include "Atualizacao.h"

#include "platform/Plataforma.h"
#include "support/Encerramento.h"
#include "escrita/Excecoes.h"
#include "support/Pastas.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

QString TAplicacao::Diretorio() { return TPastas::Aplicacao(); }

QString TAplicacao::DiretorioTemp() { return TPastas::Temporaria() + QStringLiteral("AtuOrbitel"); }

static QStringList Argumentos()
{
    // With no application object yet the list is empty, so both flag tests answer false.
    return QCoreApplication::instance() != nullptr ? QCoreApplication::arguments() : QStringList();
}

bool TAplicacao::Reiniciando()
{
    const QStringList argumentos = Argumentos();
    return argumentos.size() > 1 && argumentos.at(1) == QString::fromUtf16(kArgumentoReiniciando);
}

bool TAplicacao::Mostrar()
{
    const QStringList argumentos = Argumentos();
    return argumentos.size() > 1 && argumentos.at(1) == QString::fromUtf16(kArgumentoMostrar);
}

void TAplicacao::Reiniciar()
{
    // The path travels as its own argument, so blanks in it need no quoting of ours.
    Plataforma::IniciarDesvinculado(Plataforma::CaminhoDoExecutavelAtual(),
                                    {QString::fromUtf16(kArgumentoReiniciando).toStdString(),
                                     std::to_string(Plataforma::IdDoProcessoAtual())});
    // Ending is requested before the throw, since nothing after the throw would run.
    SolicitarEncerramento();
    throw EAbortoSilencioso();
}

std::optional<uint> TAplicacao::InstanciaAnterior()
{
    const QStringList argumentos = Argumentos();
    if (!Reiniciando() || argumentos.size() < 3) {
        return std::nullopt;
    }
    bool ok = false;
    const uint id = argumentos.at(2).toUInt(&ok);
    // A process waiting for its own id would only stop at the deadline. Started as "OB
    // -reiniciando 4321", the list has three entries and 4321 is returned.
    if (!ok || id == Plataforma::IdDoProcessoAtual()) {
        return std::nullopt;
    }
    return id;
}

void TAplicacao::AguardarInstanciaAnterior(int limiteMs)
{
    const std::optional<uint> id = InstanciaAnterior();
    if (!id) {
        return;
    }
    const QDeadlineTimer prazo(limiteMs);
    while (Plataforma::ProcessoExiste(*id) && !prazo.hasExpired()) {
        QThread::msleep(100);
    }
    // The word this instance left for the one that started it, when that one did not take it.
    QFile::remove(Diretorio() + QString::fromUtf16(TTextosAtualizacao::kArquivoDeConfirmacao));
}

void TAplicacao::SolicitarEncerramento() { TEncerramento::Solicitar(); }
