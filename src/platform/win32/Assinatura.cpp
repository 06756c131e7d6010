/*
 * Accepts a program only if Windows validates its embedded signature and the signing certificate's
 * display name equals the expected one. WinVerifyTrust runs first and keeps its state open, the
 * name is copied out of that state, and a second call closes it. The verdict is decided after
 * that, so no early return skips the close.
 */
#include "Comum.h"
#include "platform/Plataforma.h"

// In this order: each needs the one before, which WIN32_LEAN_AND_MEAN leaves out.
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <cstdio>

namespace Plataforma {

using namespace Win32;

bool AssinaturaConfere(const std::string& programa, const std::string& assinante, std::string& erro)
{
    erro.clear();
    const std::wstring caminho = ComBarrasInvertidas(Largo(programa));
    WINTRUST_FILE_INFO arquivo{};
    arquivo.cbStruct = sizeof(arquivo);
    arquivo.pcwszFilePath = caminho.c_str();
    WINTRUST_DATA dados{};
    dados.cbStruct = sizeof(dados);
    dados.dwUIChoice = WTD_UI_NONE;
    dados.fdwRevocationChecks = WTD_REVOKE_NONE;
    dados.dwUnionChoice = WTD_CHOICE_FILE;
    dados.pFile = &arquivo;
    dados.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID acao = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window tells Windows that no user is there to answer, which goes
    // with WTD_UI_NONE.
    const LONG resultado = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &acao, &dados);

    std::string signatario;
    if (resultado == ERROR_SUCCESS) {
        CRYPT_PROVIDER_DATA* provedor = WTHelperProvDataFromStateData(dados.hWVTStateData);
        CRYPT_PROVIDER_SGNR* assinatura =
            provedor != nullptr ? WTHelperGetProvSignerFromChain(provedor, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* certificado = assinatura != nullptr ? WTHelperGetProvCertFromChain(assinatura, 0) : nullptr;
        if (certificado != nullptr && certificado->pCert != nullptr) {
            wchar_t nome[512] = {};
            const DWORD tamanho =
                CertGetNameStringW(certificado->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nome, 512);
            // The returned length counts the terminating null, so 1 means an empty name and a
            // seven-letter name returns 8, of which 7 are kept.
            if (tamanho > 1) {
                signatario = Utf8(nome, tamanho - 1);
            }
        }
    }
    // The state of a verification is released whatever its result.
    dados.dwStateAction = WTD_STATEACTION_CLOSE;
    // This must come after the name is copied, because the provider, signer and certificate
    // pointers all lead into the state freed here.
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &acao, &dados);

    if (resultado != ERROR_SUCCESS) {
        char codigo[16];
        std::snprintf(codigo, sizeof(codigo), "0x%08lX", static_cast<unsigned long>(resultado));
        erro = std::string("a assinatura digital não confere (") + codigo + ")";
        return false;
    }
    // The match is exact, case included.
    if (signatario != assinante) {
        erro = "assinado por \"" + signatario + "\", e não por \"" + assinante + "\"";
        return false;
    }
    return true;
}

} // namespace Plataforma
