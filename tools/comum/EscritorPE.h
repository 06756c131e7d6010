#pragma once

// Small but valid Windows executables carrying a version resource, written byte by byte, and the
// same files damaged in the ways a reader of untrusted files must survive.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>

// major, minor, release, build
using TQuatroNumeros = std::array<quint16, 4>;

enum class TDefeitoPE {
    Nenhum,
    SemRecursoDeVersao,            // the resource types present do not include RT_VERSION
    CabecalhoPeForaDoArquivo,      // e_lfanew beyond the end
    MagicoDesconhecido,            // neither PE32 nor PE32+
    PoucosDiretoriosDeDados,       // NumberOfRvaAndSizes stops before the resources
    CabecalhoOpcionalCurto,        // SizeOfOptionalHeader ends before the resource entry
    SecoesDemais,                  // NumberOfSections runs past the end of the file
    DadosDaSecaoForaDoArquivo,     // PointerToRawData beyond the end
    TamanhoBrutoAlemDoArquivo,     // SizeOfRawData runs past the end of the file
    RecursosForaDasSecoes,         // resource directory RVA in no section
    TamanhoDosRecursosAlemDaSecao, // resource directory size running into the next section
    EntradasDemais,                // the root claims 65535 numbered entries
    CicloAteARaiz,                 // the RT_VERSION entry points back at the root directory
    IdiomaApontaParaSiMesmo,       // the language entry points at its own directory
    EntradaDeDadosForaDosRecursos, // the language entry points past the resource directory
    RvaDosDadosForaDoArquivo,      // the data entry points beyond every section
    RvaDosDadosDaAVolta,           // RVA + size wraps around 32 bits
    TamanhoDosDadosAlemDaSecao,    // the data entry runs into the next section
    BlocoMaiorQueOsDados,          // VS_VERSIONINFO wLength larger than the resource
    BlocoCurto,                    // wLength too short for the fixed information
    ValorCurto,                    // wValueLength shorter than VS_FIXEDFILEINFO
    ChaveErrada,                   // not "VS_VERSION_INFO"
    AssinaturaErrada,              // not 0xFEEF04BD
};

class TEscritorPE
{
public:
    TQuatroNumeros versaoDoArquivo{1, 0, 0, 0};
    TQuatroNumeros versaoDoProduto{1, 0, 0, 0};
    bool pe32Mais = false;
    quint16 maquina = 0;     // 0: i386 for PE32, x86-64 for PE32+
    quint16 subsistema = 2;  // Windows GUI
    TDefeitoPE defeito = TDefeitoPE::Nenhum;
    // The file cut anywhere before this loses its version; after it only other sections are lost.
    static constexpr qsizetype kFimDosRecursos = 0x400;
    // The file cut to this many bytes; negative keeps it whole.
    qsizetype truncarEm = -1;

    QByteArray Gerar() const;

    // Gerar() written to a file with `lacuna` zero bytes between the headers and the sections, as
    // the code of a large program stands there. The gap is a hole where the file system has them,
    // so a file of gigabytes costs nothing on disk.
    bool GravarComLacuna(const QString& caminho, quint32 lacuna) const;
};
