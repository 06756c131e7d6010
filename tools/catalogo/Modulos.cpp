/*
 * Supplies the fixed content of a demonstration catalogue: a list of modules with their versions,
 * files and news, the customer's data as JSON, release notes in RTF and the SQL of a small
 * database. The functions only build and return values, and writing them anywhere is left to the
 * caller. The files of the modules are encoded in Windows-1252 once, when the list is first asked
 * for, while the notes are put together on each call from a module of that list. Dates come from
 * the caller or, in the SQL, from the database's own clock.
 */
#include "Modulos.h"

#include "formatos/Codificacao1252.h"
#include "support/FormatosRegionais.h"

namespace {

// The bytes are encoded to match the encoding declared in the XML header, so the ç of "Orçamento"
// takes one byte, E7. The title enters the attribute unescaped and must therefore hold no
// ampersand, less-than sign or double quote.
QByteArray Relatorio(const QString& titulo)
{
    return TCodificacao1252::Codificar(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
                                                      "<Relatorio Titulo=\"%1\" Papel=\"A4\" Orientacao=\"Retrato\">\r\n"
                                                      "  <Banda Tipo=\"Cabecalho\" Altura=\"80\"/>\r\n"
                                                      "  <Banda Tipo=\"Detalhe\" Altura=\"18\"/>\r\n"
                                                      "  <Banda Tipo=\"Rodape\" Altura=\"24\"/>\r\n"
                                                      "</Relatorio>\r\n")
                                           .arg(titulo));
}

// The schema in the list below declares UTF-8 but also passes through here. That works because it
// holds only ASCII, whose bytes are the same in both encodings, and an accent added to it would
// break the match.
QByteArray Texto(const QString& texto)
{
    return TCodificacao1252::Codificar(texto);
}

// Text for RTF: the control characters escaped, everything beyond ASCII as \'xx of Windows-1252.
QByteArray Rtf(const QString& texto)
{
    QByteArray saida;
    // Encoding comes first, so each character is already one byte when it is examined: "versão"
    // becomes vers\'e3o. Line breaks pass through unchanged and RTF readers ignore them, so
    // paragraphs have to come from the caller's own \par.
    for (const char byte : TCodificacao1252::Codificar(texto)) {
        // char may be signed, in which case E3 would be negative and fail the comparison with
        // 0x80.
        const auto b = static_cast<unsigned char>(byte);
        // Left bare, these three would start a control word or open or close a group, and upset
        // the rest of the document.
        if (b == '\\' || b == '{' || b == '}') {
            saida += '\\';
            saida += byte;
        } else if (b >= 0x80) {
            saida += "\\'" + QByteArray::number(b, 16).rightJustified(2, '0');
        } else {
            saida += byte;
        }
    }
    return saida;
}

} // namespace

// The list is built on the first call and kept until the program ends, so the reference and the
// modules in it stay valid for callers.
const std::vector<TModuloDeDemonstracao>& ModulosDeDemonstracao()
{
    // Values are given by position, so a new entry must follow the field order of the struct. The
    // entries differ on purpose: FA and FI repeat the same version in the second place, PD leaves
    // both optional versions empty, and NF alone fills the second one. FO is the only one with the
    // flag set, and so the only one whose notes end with the warning about a long update.
    static const std::vector<TModuloDeDemonstracao> modulos = {
        {QStringLiteral("VE"), QStringLiteral("Vendas"), {5, 4, 2, 0}, TQuatroNumeros{5, 3, 0, 0}, std::nullopt, false, 3,
         {{QStringLiteral("Relatorios/Vendas"), QStringLiteral("PedidoDeVenda.rel"), Relatorio(QStringLiteral("Pedido de venda"))},
          {QStringLiteral("Relatorios/Vendas"), QStringLiteral("Orcamento.rel"), Relatorio(QStringLiteral("Orçamento ao cliente"))}},
         {QStringLiteral("Orçamentos podem ser convertidos em pedido com um clique."),
          QStringLiteral("Comissão por vendedor também no relatório de devoluções.")}},
        {QStringLiteral("FA"), QStringLiteral("Faturamento"), {4, 12, 0, 0}, TQuatroNumeros{4, 12, 0, 0}, std::nullopt, false, 20,
         {{QStringLiteral("Relatorios/Faturamento"), QStringLiteral("Duplicata.rel"), Relatorio(QStringLiteral("Duplicata mercantil"))}},
         {QStringLiteral("Boletos com o novo leiaute de remessa."), QStringLiteral("Correção no arredondamento de parcelas.")}},
        {QStringLiteral("ES"), QStringLiteral("Estoque"), {3, 8, 0, 0}, TQuatroNumeros{3, 7, 0, 0}, std::nullopt, false, 5,
         {{QStringLiteral("Relatorios/Estoque"), QStringLiteral("Inventario.rel"), Relatorio(QStringLiteral("Inventário por depósito"))},
          {QStringLiteral("Etiquetas"), QStringLiteral("Gondola.txt"), Texto(QStringLiteral("^XA^FO50,40^A0N,32,32^FDPreço^FS^XZ\r\n"))}},
         {QStringLiteral("Inventário rotativo por corredor."), QStringLiteral("Etiquetas de gôndola com código de barras.")}},
        {QStringLiteral("FI"), QStringLiteral("Financeiro"), {6, 1, 0, 0}, TQuatroNumeros{6, 1, 0, 0}, std::nullopt, false, 30,
         {{QStringLiteral("Relatorios/Financeiro"), QStringLiteral("FluxoDeCaixa.rel"), Relatorio(QStringLiteral("Fluxo de caixa"))}},
         {QStringLiteral("Conciliação bancária por arquivo OFX.")}},
        {QStringLiteral("FO"), QStringLiteral("Folha de Pagamento"), {2, 9, 0, 0}, TQuatroNumeros{2, 8, 0, 0}, std::nullopt, true, 2,
         {{QStringLiteral("Tabelas/Folha"), QStringLiteral("INSS2026.txt"),
           Texto(QStringLiteral("FAIXA;ATE;ALIQUOTA\r\n1;1518,00;7,5\r\n2;2793,88;9\r\n3;4190,83;12\r\n4;8157,41;14\r\n"))}},
         {QStringLiteral("Tabelas de INSS e IRRF de 2026."), QStringLiteral("Recálculo de férias com médias de horas extras.")}},
        {QStringLiteral("PD"), QStringLiteral("Frente de Caixa"), {7, 2, 0, 0}, std::nullopt, std::nullopt, false, 8,
         {{QStringLiteral("Imagens"), QStringLiteral("TelaDeVenda.txt"), Texto(QStringLiteral("Tema=Claro\r\nFonte=Grande\r\n"))}},
         {QStringLiteral("Pagamento por PIX com QR Code na tela."), QStringLiteral("Sangria e suprimento com comprovante.")}},
        {QStringLiteral("NF"), QStringLiteral("Nota Fiscal Eletrônica"), {4, 5, 0, 0}, TQuatroNumeros{4, 4, 0, 0}, TQuatroNumeros{4, 5, 1, 0},
         false, 4,
         {{QStringLiteral("Schemas"), QStringLiteral("nfe_v4.00.xsd"),
           Texto(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>\r\n"))}},
         {QStringLiteral("Nota técnica 2026.001: novos campos de tributação."), QStringLiteral("Contingência automática quando a SEFAZ não responde.")}},
    };
    return modulos;
}

QJsonObject DadosDoCliente(const QDate& hoje)
{
    // The year of registration follows the given date, so the customer is always registered eleven
    // calendar years back: a date in 2026 gives 2015-03-17T00:00:00.000Z. Day and month are fixed,
    // which keeps the result valid even when the given date is 29 February.
    return {{QStringLiteral("cId"), QStringLiteral("Joinville")},
            {QStringLiteral("dtcad"), QDateTime(QDate(hoje.year() - 11, 3, 17), QTime(0, 0), Qt::UTC).toString(Qt::ISODateWithMs)},
            {QStringLiteral("email"), QStringLiteral("financeiro@paoquente.com.br")},
            {QStringLiteral("est"), QStringLiteral("SC")},
            {QStringLiteral("numero"), QString::fromUtf16(kNumeroMascarado)},
            {QStringLiteral("razsoc"), QStringLiteral("Padaria e Confeitaria Pão Quente Ltda")},
            {QStringLiteral("tipocliente"), QStringLiteral("J")}};
}

// Only text from the data and accented literals go through Rtf(). The control words around them
// are added raw, since escaping them would make them show as text. The colour table starts with an
// empty entry, the default colour, so \cf1 is the blue, \cf2 the red and \cf3 the grey. Sizes are
// in half points: \fs32 is 16 points.
QByteArray NotasDeVersao(const TModuloDeDemonstracao& modulo, const QString& versao, const QDate& publicacao)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1046"
                     "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}"
                     "{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
                     "{\\colortbl ;\\red0\\green51\\blue102;\\red192\\green0\\blue0;\\red89\\green89\\blue89;}\r\n"
                     "\\viewkind4\\uc1\\pard\\sa200\\sl276\\slmult1\\cf1\\b\\f0\\fs32 ";
    // The first space after \endash ends the control word and only the second is printed. Colour,
    // bold and size are reset before \par so that they do not run into the next paragraph.
    rtf += Rtf(modulo.nome) + " \\endash  " + Rtf(QStringLiteral("versão ") + versao) + "\\cf0\\b0\\fs22\\par\r\n";
    rtf += "\\cf3\\i " + Rtf(QStringLiteral("Publicada em ") + TFormatosRegionais::DataLonga(publicacao)) + "\\cf0\\i0\\par\r\n";
    rtf += "\\pard\\sa120\\b " + Rtf(QStringLiteral("O que há de novo")) + "\\b0\\par\r\n";
    for (const QString& novidade : modulo.novidades) {
        // \pard drops the previous paragraph's settings, so each item carries its bullet and
        // indent again. The indent of 720 with -360 on the first line leaves the bullet hanging to
        // the left of the text. A module without news would leave the heading with nothing under
        // it.
        rtf += "\\pard{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent360{\\pntxtb\\'B7}}\\fi-360\\li720\\sa60\\f1\\fs24 " +
               Rtf(novidade) + "\\f0\\fs22\\par\r\n";
    }
    if (modulo.demorado) {
        rtf += "\\pard\\sa200\\cf2\\b " + Rtf(QStringLiteral("Atenção: a atualização deste módulo pode demorar.")) + "\\cf0\\b0\\par\r\n";
    }
    // Closes the group opened by the very first brace, without which the document is incomplete.
    rtf += "}\r\n";
    return rtf;
}

// The order of the statements matters: VENDAS refers to CLIENTES, so that table and its rows come
// first, and the sales use customers 1, 3 and 2, which exist by then. Sale dates are worked out
// when the script runs, so they fall on that day and the two before it. The text is plain ASCII,
// which keeps it independent of the connection's character set.
QString SqlDoBanco()
{
    return QStringLiteral(
        "CREATE TABLE CLIENTES (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60), CIDADE VARCHAR(40));\n"
        "CREATE TABLE PRODUTOS (ID INTEGER NOT NULL PRIMARY KEY, DESCRICAO VARCHAR(60), PRECO NUMERIC(12,2), ESTOQUE INTEGER);\n"
        "CREATE TABLE VENDAS (ID INTEGER NOT NULL PRIMARY KEY, CLIENTE INTEGER REFERENCES CLIENTES, DATA DATE, TOTAL NUMERIC(12,2));\n"
        "INSERT INTO CLIENTES VALUES (1, 'Mercado Bom Preco', 'Joinville');\n"
        "INSERT INTO CLIENTES VALUES (2, 'Lanchonete Esquina', 'Blumenau');\n"
        "INSERT INTO CLIENTES VALUES (3, 'Hotel Serra Azul', 'Sao Bento do Sul');\n"
        "INSERT INTO PRODUTOS VALUES (1, 'Pao frances (kg)', 14.90, 120);\n"
        "INSERT INTO PRODUTOS VALUES (2, 'Bolo de cenoura', 32.00, 15);\n"
        "INSERT INTO PRODUTOS VALUES (3, 'Sonho de creme', 6.50, 48);\n"
        "INSERT INTO VENDAS VALUES (1, 1, CURRENT_DATE - 2, 745.00);\n"
        "INSERT INTO VENDAS VALUES (2, 3, CURRENT_DATE - 1, 1280.50);\n"
        "INSERT INTO VENDAS VALUES (3, 2, CURRENT_DATE, 96.40);\n");
}
