#pragma once

// The download engine's own texts, in one place so tests compare against the same constants.
namespace TTextosDownload {

// Transfer failure: three lines, CR LF between them.
inline constexpr auto kErroAoBaixar = u"Erro ao baixar o arquivo: ";
inline constexpr auto kMotivo = u"Motivo: ";
inline constexpr auto kCaminho = u"Caminho: ORBITEL/";

inline constexpr auto kErroPastaTemporaria = u"Erro ao criar pasta temporaria";
inline constexpr auto kAvisoDeFalha = u"Ocorreu um erro ao buscar os dados no servidor.\r\n"
                                      u"Por favor, tente novamente em alguns minutos.";

inline constexpr auto kPastaDasListas = u"VERSOES_PARA_OB";
inline constexpr auto kPastaDeExecutaveis = u"EXE";
inline constexpr auto kPastaDeEspecificos = u"EXES_ESPECIFICOS";
inline constexpr auto kPastaDaInstalacao = u"Instalacao";
inline constexpr auto kCaminhoBase = u"/orbitel/orbitel/";

inline constexpr auto kRotuloArquivo = u"Arquivo: ";
// After the file's label while a transfer waits to be tried again: attempt, of how many, seconds.
inline constexpr auto kTentandoDeNovo = u"Tentando de novo (%1 de %2) em %3 s…";

// The fragments the ignore list starts with, in this order.
inline constexpr const char16_t* kIgnoradosIniciais[] = {
    u"AssinadorTermo",
    u"setup_nfse",
    u"windowsdesktop-runtime",
    u"Dependencias",
    u"dotnet-runtime",
    u"3.0.3.32900_0_Win32",
    u"ConversorGDB_FDB",
    u"ibexpert",
    u"ShowMyPc",
    u"AnyDesk",
    u"UltraVNC",
    u"gbak",
    u"gfix",
    u"instsvc",
    u"X-Lite",
};

// The executables of our catalogue that a customer may have in a version of their own: each a
// module's two-letter code followed by ".exe", compared case-sensitively.
inline constexpr const char16_t* kExecutaveisEspecificos[] = {
    u"FA.exe", u"ES.exe", u"FI.exe", u"FO.exe", u"CT.exe", u"NF.exe", u"PD.exe", u"CP.exe", u"VE.exe",
    u"OS.exe", u"PR.exe", u"LF.exe", u"PA.exe", u"CR.exe", u"TR.exe", u"RH.exe", u"AG.exe", u"SP.exe",
};

// The replacement pass (the repair of the installation folder).
inline constexpr auto kPrefixoDaReposicao = u"Arquivos Comuns: ";
// Never replaced by that pass: the modules' executables are updated only by a run the user
// chooses, and the program does not overwrite itself (its own update swaps it safely).
// "OB.exe" is the program on Windows, "OB" the same program on Linux.
inline constexpr const char16_t* kNomesDoPrograma[] = {u"OB.exe", u"OB"};

} // namespace TTextosDownload
