/*
 * Declares the messages as plain members plus a Descrever that binds each one to its field name,
 * from which the JSON names are derived. An outer message wraps its data in an FDados object or
 * list, except the last one, which holds its single text directly. The accessors return
 * references, so callers fill or read the data in place before GetAsJson or after SetAsJson. Field
 * names passed to Descrever are part of the wire format, and changing one changes the JSON.
 */
#pragma once

#include "JsonDTO.h"

#include <memory>

// The messages of the sign-in and versions services.

namespace AutenticacaoEnvioJson {
struct TDados : IObjetoJson
{
    QString Empresa;
    QString Login;
    QString Senha;
    void Descrever(TCamposJson& c) override { c.Texto("FEmpresa", Empresa).Texto("FLogin", Login).Texto("FSenha", Senha); }
};
} // namespace AutenticacaoEnvioJson

class TAutenticacaoEnvio : public TJsonDTO
{
public:
    AutenticacaoEnvioJson::TDados& Dados() { return FDados; }
    // The text has the form {"dados":{"empresa":"...","login":"...","senha":"..."}}.
    void Descrever(TCamposJson& c) override { c.Objeto("FDados", FDados); }

private:
    AutenticacaoEnvioJson::TDados FDados;
};

namespace AutenticacaoRetornoJson {
struct TProdutos : IObjetoJson
{
    QString Codigo;
    QString Descricao;
    void Descrever(TCamposJson& c) override { c.Texto("FCodigo", Codigo).Texto("FDescricao", Descricao); }
};

class TDados : public TJsonDTO
{
public:
    QString CId;
    QDateTime Dtcad; // null: the zero date
    QString Email;
    QString Est;
    QString Numero;
    QString Razsoc;
    QString Tipocliente;

    const std::vector<TProdutos>& Produtos() const { return FProdutos; }
    std::vector<TProdutos>& Produtos() { return FProdutos; }

    void Descrever(TCamposJson& c) override
    {
        // With this annotation a null date is written as an empty text, and an empty text is read
        // back as null instead of raising the conversion error.
        TAnotacoesJson suprimirZero;
        suprimirZero.suprimirZero = true;
        // The members are written in this order. "FCId" gives "cId", and the products are read
        // only from a member spelled exactly "produtos".
        c.Texto("FCId", CId)
            .DataHora("FDtcad", Dtcad, suprimirZero)
            .Texto("FEmail", Email)
            .Texto("FEst", Est)
            .Texto("FNumero", Numero)
            .Lista("FProdutos", "produtos", FProdutos)
            .Texto("FRazsoc", Razsoc)
            .Texto("FTipocliente", Tipocliente);
    }

private:
    std::vector<TProdutos> FProdutos;
};
} // namespace AutenticacaoRetornoJson

// The customer data record of a sign-in.
class TAutenticacaoRetorno : public TJsonDTO
{
public:
    AutenticacaoRetornoJson::TDados& Dados() { return FDados; }
    const AutenticacaoRetornoJson::TDados& Dados() const { return FDados; }
    void Descrever(TCamposJson& c) override { c.Objeto("FDados", FDados); }

private:
    AutenticacaoRetornoJson::TDados FDados;
};

namespace RetornaVersoes {
struct TDados : IObjetoJson
{
    QDateTime Datapub; // null: the zero date
    QString Modulo;
    QString Versao;
    // Stays false in a new element when the JSON has no such member.
    bool AtualizacaoDemorada = false;

    void Descrever(TCamposJson& c) override
    {
        TAnotacoesJson suprimirZero;
        suprimirZero.suprimirZero = true;
        c.DataHora("FDatapub", Datapub, suprimirZero)
            .Texto("FModulo", Modulo)
            .Texto("FVersao", Versao)
            .Booleano("FAtualizacaoDemorada", AtualizacaoDemorada);
    }
};
} // namespace RetornaVersoes

class TRetornaVersoes : public TJsonDTO
{
public:
    const std::vector<RetornaVersoes::TDados>& Dados() const { return FDados; }
    std::vector<RetornaVersoes::TDados>& Dados() { return FDados; }
    // Reading builds a new vector and moves it in once all elements have converted, so an error
    // leaves the old list whole, and success invalidates references to its elements.
    void Descrever(TCamposJson& c) override { c.Lista("FDados", "dados", FDados); }

private:
    std::vector<RetornaVersoes::TDados> FDados;
};

class TRetornaVersaoOrbitel : public TJsonDTO
{
public:
    QString Versao;
    void Descrever(TCamposJson& c) override { c.Texto("FVersao", Versao); }
};
