// Adds a CA certificate (a PEM file) to the current user's trusted roots in the Wine prefix of the
// Windows tests:  orbitel_ca_de_teste.exe CA.pem
// Under Wine a CA handed to Qt's Schannel backend is not used (its import goes through a call
// Wine implements only for blobs that carry a private key), so the tests make the prefix itself
// trust their CA; the program keeps taking its CAs from its settings, as it does on Windows.

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "uso: orbitel_ca_de_teste CA.pem\n");
        return 2;
    }
    std::ifstream arquivo(argv[1], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
    DWORD tamanho = 0;
    if (pem.empty() || !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                             nullptr, &tamanho, nullptr, nullptr)) {
        std::fprintf(stderr, "orbitel_ca_de_teste: %s is not a PEM certificate\n", argv[1]);
        return 1;
    }
    std::vector<BYTE> der(tamanho);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &tamanho, nullptr, nullptr)) {
        std::fprintf(stderr, "orbitel_ca_de_teste: %s could not be decoded\n", argv[1]);
        return 1;
    }
    HCERTSTORE raizes = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!raizes) {
        std::fprintf(stderr, "orbitel_ca_de_teste: the Root store did not open (%lu)\n", GetLastError());
        return 1;
    }
    const BOOL adicionado = CertAddEncodedCertificateToStore(raizes, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                             tamanho, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD erro = GetLastError();
    CertCloseStore(raizes, 0);
    if (!adicionado) {
        std::fprintf(stderr, "orbitel_ca_de_teste: the certificate was not added (%lu)\n", erro);
        return 1;
    }
    return 0;
}
