#pragma once

// Small ELF files carrying our version note, in either class and byte order, found through the
// section headers, the note segment or both; and the same files damaged.

#include "comum/EscritorPE.h"

#include <QByteArray>

enum class TDefeitoELF {
    Nenhum,
    NomeDiferente,            // the note's owner is not "Orbitel"
    TipoDiferente,            // note type 2
    DescricaoCurta,           // a descriptor of 8 bytes
    TamanhoDoNomeEnorme,      // namesz 0xFFFFFFFF
    TamanhoDaDescricaoEnorme, // descsz 0xFFFFFFF0
    SecoesForaDoArquivo,      // e_shoff past the end
    IndiceDosNomesInvalido,   // e_shstrndx beyond the section count
    NotaForaDoArquivo,        // the note section's offset past the end
    SegmentoForaDoArquivo,    // the note segment's offset past the end
    SegmentoDaAVolta,         // offset + size of the note segment wraps around 64 bits
};

class TEscritorELF
{
public:
    TQuatroNumeros versaoDoArquivo{1, 0, 0, 0};
    TQuatroNumeros versaoDoProduto{1, 0, 0, 0};
    bool de64 = true;
    bool ordemGrande = false; // big-endian headers; the version numbers stay little endian
    bool comSecoes = true;
    bool comSegmento = true;
    quint16 tipo = 2;    // e_type: executable
    quint16 maquina = 0; // e_machine; 0 picks x86-64, i386 or MIPS by class and byte order
    TDefeitoELF defeito = TDefeitoELF::Nenhum;

    QByteArray Gerar() const;
};
