#pragma once

#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// The client of the maker's web API: HTTPS to https://<host>/api/orbitel/, JSON bodies, the
// access token in the "token" header. Each answer becomes one text: the body, the marker
// "Não Autenticado" (POST answered with 400) or empty. Used synchronously, on the thread that
// created it.
//
// Every request ends: after TempoLimiteSegundos without a byte, after PrazoTotalSegundos in
// all, or at once when the program is asked to end. Redirects are followed only within the
// web API's own origin, so neither the token nor a password ever leaves it.
class TRequisicao
{
public:
    static constexpr auto kNaoAutenticado = u"Não Autenticado";

    TRequisicao();
    ~TRequisicao();
    TRequisicao(const TRequisicao&) = delete;
    TRequisicao& operator=(const TRequisicao&) = delete;

    // Raises EErro when the request cannot be sent or the answer not received whole, and the
    // silent abort when the program is ending.
    QString POST(const QString& AServico, const QString& ADadosJSON);
    // Never raises: every failure gives an empty text.
    QString GET(const QString& AServico);

    QString EnderecoBase() const;

private:
    struct TResultado
    {
        bool transporteOk = false;
        bool encerrando = false;
        int status = 0;
        QString corpo;
        QString erro;
    };
    TResultado Enviar(const QByteArray& metodo, const QString& servico, const QByteArray& corpo);

    std::unique_ptr<QNetworkAccessManager> FHTTP;
};
