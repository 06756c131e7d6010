#include "JsonDTO.h"

#include "escrita/Excecoes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// "FCId" becomes "cId" and "FDtcad" becomes "dtcad". A list skips its annotation, which serves
// reading only. The empty test protects nome[0] when the name was just "F".
QString NomeDeEscrita(const TCamposJson::TCampo& campo)
{
    if (!campo.lista && !campo.anotacoes.nomeJson.isEmpty()) {
        return campo.anotacoes.nomeJson;
    }
    QString nome = campo.campo;
    if (nome.startsWith(QLatin1Char('F'))) {
        nome.remove(0, 1);
    }
    if (!nome.isEmpty()) {
        nome[0] = nome[0].toLower();
    }
    return nome;
}

QString Aspas(const QString& texto) { return QLatin1Char('"') + TJson::Escapar(texto) + QLatin1Char('"'); }

} // namespace

namespace TJson {

void ErroDeConversao(const QString& detalhe)
{
    throw EErro(QStringLiteral("Erro de conversão do valor JSON: %1").arg(detalhe));
}

QString Escapar(const QString& texto)
{
    QString saida;
    saida.reserve(texto.size() + 8);
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        switch (u) {
        // `continue` goes on to the next character of the text; falling out of the switch would
        // append this one a second time below.
        case u'\b': saida += QStringLiteral("\\b"); continue;
        case u'\t': saida += QStringLiteral("\\t"); continue;
        case u'\n': saida += QStringLiteral("\\n"); continue;
        case u'\f': saida += QStringLiteral("\\f"); continue;
        case u'\r': saida += QStringLiteral("\\r"); continue;
        case u'"': saida += QStringLiteral("\\\""); continue;
        case u'/': saida += QStringLiteral("\\/"); continue;
        case u'\\': saida += QStringLiteral("\\\\"); continue;
        default: break;
        }
        if (u < 32 || u > 127) {
            saida += QStringLiteral("\\u") + QStringLiteral("%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            saida += c;
        }
    }
    return saida;
}

QString DataParaTexto(const QDateTime& data, bool suprimirZero)
{
    if (!data.isValid()) {
        if (suprimirZero) {
            return {};
        }
        return QStringLiteral("1899-12-30T00:00:00.000Z");
    }
    // The conversion must come before the "Z" is added: 10:00 at three hours behind UTC is written
    // as 13:00:00.000Z.
    return data.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QDateTime TextoParaData(const QString& texto, bool suprimirZero)
{
    // Without suprimirZero an empty text goes on to the pattern, fails to match and raises the
    // conversion error.
    if (texto.isEmpty() && suprimirZero) {
        return {};
    }
    // Date, optional time with optional fraction, optional zone; a date without a zone is UTC.
    static const QRegularExpression formato(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = formato.match(texto);
    if (!m.hasMatch()) {
        ErroDeConversao(texto);
    }
    const QDate data(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fracao = m.captured(7);
    // Padding and cutting turn the fraction into milliseconds: "5" gives 500, "07" gives 70, and
    // "123456" gives 123, truncated and not rounded.
    const int milissegundos = fracao.isEmpty() ? 0 : (fracao + QStringLiteral("00")).left(3).toInt();
    // Parts of the time that were left out are empty captures, which toInt reads as 0, so a bare
    // date means midnight.
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), milissegundos);
    // The pattern checks only the count of digits; 2024-02-30 or 25:00 match it and are refused
    // here.
    if (!data.isValid() || !hora.isValid()) {
        ErroDeConversao(texto);
    }
    int deslocamento = 0;
    const QString zona = m.captured(8);
    if (!zona.isEmpty() && zona != QStringLiteral("Z")) {
        const QString digitos = zona.mid(1).remove(QLatin1Char(':'));
        const int horas = digitos.left(2).toInt();
        const int minutos = digitos.size() > 2 ? digitos.mid(2, 2).toInt() : 0;
        if (horas > 23 || minutos > 59) {
            ErroDeConversao(texto);
        }
        // "-03:30" gives the digits 0330, so 3 * 3600 + 30 * 60 = 12600 seconds, negated; 10:00 in
        // that zone is returned as 13:30 UTC. "+05" has no minutes and gives 18000.
        deslocamento = (horas * 3600 + minutos * 60) * (zona.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(data, hora, QTimeZone(deslocamento)).toUTC();
}

QString Escrever(IObjetoJson& objeto)
{
    TCamposJson campos;
    objeto.Descrever(campos);
    QString texto = QStringLiteral("{");
    bool primeiro = true;
    for (const TCamposJson::TCampo& campo : campos.Campos()) {
        if (campo.anotacoes.naoSerializado) {
            continue;
        }
        if (!primeiro) {
            texto += QLatin1Char(',');
        }
        // Cleared only once a field is really written, so skipped fields at the start leave no
        // stray comma.
        primeiro = false;
        texto += Aspas(NomeDeEscrita(campo)) + QLatin1Char(':') + campo.escrever();
    }
    return texto + QLatin1Char('}');
}

void Ler(IObjetoJson& objeto, const QJsonObject& json)
{
    TCamposJson campos;
    objeto.Descrever(campos);
    const auto& lista = campos.Campos();
    // The walk follows the members received, not the fields: a field without a member keeps its
    // value, and a member without a field is passed over.
    for (auto membro = json.begin(); membro != json.end(); ++membro) {
        const QString nome = membro.key();
        const TCamposJson::TCampo* destino = nullptr;
        for (const auto& campo : lista) {
            if (!campo.anotacoes.nomeJson.isEmpty() && campo.anotacoes.nomeJson == nome) {
                destino = &campo;
                break;
            }
        }
        if (destino == nullptr) {
            // The member "cid" is sought as "Fcid" and so finds "FCId" when case is ignored.
            const QString procurado = QLatin1Char('F') + nome;
            for (const auto& campo : lista) {
                if (campo.campo.compare(procurado, Qt::CaseInsensitive) == 0) {
                    // The name matched a field that may not be reached this way. Stopping with no
                    // destination makes the member ignored; a not-marshalled field can still be
                    // read through an annotation, in the first search.
                    if (campo.lista || !campo.anotacoes.nomeJson.isEmpty() || campo.anotacoes.naoSerializado) {
                        break;
                    }
                    destino = &campo;
                    break;
                }
            }
        }
        if (destino == nullptr || membro.value().isNull()) {
            continue;
        }
        destino->ler(membro.value());
    }
}

} // namespace TJson

// Common end of the typed methods, which differ only in the two lambdas they pass. Returning *this
// lets Descrever chain its calls, and the order of those calls is the order of the written
// members.
TCamposJson& TCamposJson::Adicionar(const char* campo, TAnotacoesJson anotacoes, bool lista,
                                    std::function<QString()> escrever, std::function<void(const QJsonValue&)> ler)
{
    m_campos.push_back({QString::fromUtf8(campo), std::move(anotacoes), lista, std::move(escrever), std::move(ler)});
    return *this;
}

TCamposJson& TCamposJson::Texto(const char* campo, QString& valor, TAnotacoesJson anotacoes)
{
    const QString nome = QString::fromUtf8(campo);
    return Adicionar(
        campo, anotacoes, false, [&valor] { return Aspas(valor); },
        [&valor, nome](const QJsonValue& json) {
            // toString() would quietly turn a number or an object into an empty text, so the type
            // is tested first.
            if (!json.isString()) {
                TJson::ErroDeConversao(nome);
            }
            valor = json.toString();
        });
}

TCamposJson& TCamposJson::Booleano(const char* campo, bool& valor, TAnotacoesJson anotacoes)
{
    const QString nome = QString::fromUtf8(campo);
    return Adicionar(
        campo, anotacoes, false, [&valor] { return valor ? QStringLiteral("true") : QStringLiteral("false"); },
        [&valor, nome](const QJsonValue& json) {
            if (!json.isBool()) {
                TJson::ErroDeConversao(nome);
            }
            valor = json.toBool();
        });
}

TCamposJson& TCamposJson::Inteiro(const char* campo, qint64& valor, TAnotacoesJson anotacoes)
{
    const QString nome = QString::fromUtf8(campo);
    return Adicionar(
        campo, anotacoes, false, [&valor] { return QString::number(valor); },
        [&valor, nome](const QJsonValue& json) {
            const double numero = json.toDouble();
            // The number is checked as a double: 5.0 passes, 5.5 does not. The limit lies just
            // below 2^53 (about 9.007e15), up to which a double holds integers exactly.
            if (!json.isDouble() || std::trunc(numero) != numero || std::abs(numero) > 9.0e15) {
                TJson::ErroDeConversao(nome);
            }
            valor = static_cast<qint64>(numero);
        });
}

TCamposJson& TCamposJson::Real(const char* campo, double& valor, TAnotacoesJson anotacoes)
{
    const QString nome = QString::fromUtf8(campo);
    // Seventeen significant digits let a double be read back unchanged, at the price of 0.1 being
    // written as 0.10000000000000001.
    return Adicionar(
        campo, anotacoes, false, [&valor] { return QString::number(valor, 'g', 17); },
        [&valor, nome](const QJsonValue& json) {
            if (!json.isDouble()) {
                TJson::ErroDeConversao(nome);
            }
            valor = json.toDouble();
        });
}

TCamposJson& TCamposJson::DataHora(const char* campo, QDateTime& valor, TAnotacoesJson anotacoes)
{
    const QString nome = QString::fromUtf8(campo);
    const bool suprimir = anotacoes.suprimirZero;
    return Adicionar(
        campo, anotacoes, false, [&valor, suprimir] { return Aspas(TJson::DataParaTexto(valor, suprimir)); },
        [&valor, nome, suprimir](const QJsonValue& json) {
            if (!json.isString()) {
                TJson::ErroDeConversao(nome);
            }
            valor = TJson::TextoParaData(json.toString(), suprimir);
        });
}

// The nested object is described only when a lambda runs, and it is filled in place: members
// missing from the JSON keep their earlier values.
TCamposJson& TCamposJson::Objeto(const char* campo, IObjetoJson& objeto, TAnotacoesJson anotacoes)
{
    const QString nome = QString::fromUtf8(campo);
    return Adicionar(
        campo, anotacoes, false, [&objeto] { return TJson::Escrever(objeto); },
        [&objeto, nome](const QJsonValue& json) {
            if (!json.isObject()) {
                TJson::ErroDeConversao(nome);
            }
            TJson::Ler(objeto, json.toObject());
        });
}

QString TJsonDTO::GetAsJson() { return TJson::Escrever(*this); }

void TJsonDTO::SetAsJson(const QString& Value)
{
    const QByteArray bytes = Value.toUtf8();
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(bytes, &erro);
    if (erro.error == QJsonParseError::NoError) {
        if (documento.isObject()) {
            TJson::Ler(*this, documento.object());
        }
        return; // a top-level array would fill an "Items" field, which no message has
    }
    // QJsonDocument takes only objects and arrays: a lone value is recognised inside an array.
    const QJsonDocument envolto = QJsonDocument::fromJson("[" + bytes + "]", &erro);
    // The brackets sort the rest: 5 becomes [5], one element, and ends in the exception; an empty
    // text becomes [] and "1,2" becomes two elements, so both are ignored.
    if (erro.error != QJsonParseError::NoError || !envolto.isArray() || envolto.array().size() != 1) {
        return;
    }
    if (envolto.array().at(0).isNull()) {
        return;
    }
    throw EErro(QString::fromUtf16(kNaoEObjeto));
}
