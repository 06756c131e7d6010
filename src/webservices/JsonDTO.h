#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <vector>

// JSON data objects. C++ has no field reflection, so each message describes its fields once
// (field name, kind, annotations, where the value lives) and one generic writer and one generic
// reader apply the naming rules to every message:
//  - writing: the JSON-name annotation, else the field name without its leading F and with the
//    first letter in lower case; not-marshalled fields are left out;
//  - reading: a member goes to the field whose JSON-name annotation equals it exactly, else to
//    the field "F" + member looked up ignoring case (unless that field is annotated, or a list:
//    lists are read only through their exact JSON name);
//  - a member of the wrong JSON type raises the conversion error (the object stays partly
//    filled); a null member leaves its field as it was.
// Dates are QDateTime in UTC; a null QDateTime is the zero date.

class TCamposJson;

class IObjetoJson
{
public:
    virtual ~IObjetoJson() = default;
    virtual void Descrever(TCamposJson& campos) = 0;
};

// Annotations of a field.
struct TAnotacoesJson
{
    QString nomeJson;            // JSON-name annotation
    bool naoSerializado = false; // left out when writing
    bool suprimirZero = false;   // dates: zero <-> empty text
};

class TCamposJson
{
public:
    struct TCampo
    {
        QString campo;
        TAnotacoesJson anotacoes;
        bool lista = false;
        std::function<QString()> escrever;
        std::function<void(const QJsonValue&)> ler;
    };

    TCamposJson& Texto(const char* campo, QString& valor, TAnotacoesJson anotacoes = {});
    TCamposJson& Booleano(const char* campo, bool& valor, TAnotacoesJson anotacoes = {});
    TCamposJson& Inteiro(const char* campo, qint64& valor, TAnotacoesJson anotacoes = {});
    TCamposJson& Real(const char* campo, double& valor, TAnotacoesJson anotacoes = {});
    TCamposJson& DataHora(const char* campo, QDateTime& valor, TAnotacoesJson anotacoes = {});
    TCamposJson& Objeto(const char* campo, IObjetoJson& objeto, TAnotacoesJson anotacoes = {});

    // A list member: read only through `nomeJson` (exact), written under the list field's name.
    template <typename T>
    TCamposJson& Lista(const char* campo, const char* nomeJson, std::vector<T>& itens);

    const std::vector<TCampo>& Campos() const { return m_campos; }

private:
    TCamposJson& Adicionar(const char* campo, TAnotacoesJson anotacoes, bool lista, std::function<QString()> escrever,
                           std::function<void(const QJsonValue&)> ler);
    std::vector<TCampo> m_campos;
};

namespace TJson {
// The writer's escaping: printable ASCII only, "\/" for a slash, \uXXXX in upper case.
QString Escapar(const QString& texto);
QString Escrever(IObjetoJson& objeto);
void Ler(IObjetoJson& objeto, const QJsonObject& json);
// Raises the mapper's conversion error.
[[noreturn]] void ErroDeConversao(const QString& detalhe);
QString DataParaTexto(const QDateTime& data, bool suprimirZero);
QDateTime TextoParaData(const QString& texto, bool suprimirZero);
} // namespace TJson

class TJsonDTO : public IObjetoJson
{
public:
    static constexpr auto kNaoEObjeto = u"The input value is not a valid Object";

    virtual QString GetAsJson();
    // Text that is not JSON, an empty text and null change nothing; a top-level array fills
    // nothing (no message has an "Items" field); any other scalar raises kNaoEObjeto.
    virtual void SetAsJson(const QString& Value);
    QString ToString() { return GetAsJson(); }
};

template <typename T>
TCamposJson& TCamposJson::Lista(const char* campo, const char* nomeJson, std::vector<T>& itens)
{
    TAnotacoesJson anotacoes;
    anotacoes.nomeJson = QString::fromUtf8(nomeJson);
    return Adicionar(
        campo, anotacoes, true,
        [&itens] {
            QString texto = QStringLiteral("[");
            for (std::size_t i = 0; i < itens.size(); ++i) {
                if (i > 0) {
                    texto += QLatin1Char(',');
                }
                texto += TJson::Escrever(itens[i]);
            }
            return texto + QLatin1Char(']');
        },
        [&itens, nome = anotacoes.nomeJson](const QJsonValue& valor) {
            if (!valor.isArray()) {
                TJson::ErroDeConversao(nome);
            }
            std::vector<T> lidos;
            for (const QJsonValue& elemento : valor.toArray()) {
                if (!elemento.isObject()) {
                    TJson::ErroDeConversao(nome);
                }
                lidos.emplace_back();
                TJson::Ler(lidos.back(), elemento.toObject());
            }
            itens = std::move(lidos);
        });
}
