// The demo catalogue: what the maker's servers would publish for one customer, and an
// application folder of that customer with some modules behind, one missing.
//
//   orbitel_catalogo catalogo <pasta> [--programa <OB>] [--tls <pasta>]
//       tls/ (a CA made now, whose key is thrown away once it signed the server's certificate;
//       or, with --tls, the ca.pem, servidor.pem and servidor.key made beforehand in that folder,
//       where this tool cannot run openssl: under Wine), webapi.json (what orbitel_fabricante
//       answers) and repositorio/ (what nginx serves).
//   orbitel_catalogo aplicacao <catálogo> <pasta> --webapi <host:porta> --repositorio <host:porta>
//                    [--firebird]
//       the program (OB, from beside this tool) with its coding library, ConfigOrbitel.ini
//       pointing at those servers, the saved sign-in, the modules as installed
//       and, with --firebird, a small database on the local Firebird server and its
//       ConfigConexaoDB.ini.
//
// Both print what they made. The customer's number and password are in Modulos.h.

#include "Modulos.h"
#include "fabricante/WebApiDeDemonstracao.h"

#include "app/ArquivoIniLogin.h"
#include "app/Atualizacao.h"
#include "app/Codt.h"
#include "comum/EscritorPE.h"
#include "comum/ServidorFirebird.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"
#include "formatos/Codificacao1252.h"
#include "support/Configuracoes.h"
#include "support/FormatosRegionais.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cstdio>
#include <stdexcept>

namespace {

// Writes a whole file or throws. QSaveFile fills a temporary file and renames it in commit(), so a
// failed write leaves no half-written target. Missing parent folders are made first. Without a
// valid date the file keeps the time of writing.
void Gravar(const QString& caminho, const QByteArray& conteudo, const QDateTime& data = {})
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QSaveFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(conteudo) != conteudo.size() || !arquivo.commit()) {
        throw std::runtime_error("não foi possível gravar " + caminho.toStdString());
    }
    // The date goes on after commit(), through a second handle on the final path. ReadWrite
    // matters here: WriteOnly alone would truncate what was just written.
    if (data.isValid()) {
        QFile datado(caminho);
        if (!datado.open(QIODevice::ReadWrite) || !datado.setFileTime(data, QFileDevice::FileModificationTime)) {
            throw std::runtime_error("não foi possível datar " + caminho.toStdString());
        }
    }
}

// UTF-8 also under Wine, where the local code page would be Windows-1252: the demo's terminal
// reads UTF-8.
void Dizer(const QString& texto)
{
    std::fputs((texto + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Flushed at once, so the text is out before main hands the process to EncerrarProcessoAtual.
    std::fflush(stdout);
}

// Runs a tool to its end inside the given folder, which lets callers pass bare file names. Its
// error output is merged into the standard output so the exception can carry both.
void Executar(const QString& programa, const QStringList& argumentos, const QString& pasta)
{
    QProcess processo;
    processo.setWorkingDirectory(pasta);
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start(programa, argumentos);
    // Covers four failures in one test: the tool did not start, ran past two minutes (120000 ms),
    // crashed, or returned a code other than 0.
    if (!processo.waitForFinished(120000) || processo.exitStatus() != QProcess::NormalExit || processo.exitCode() != 0) {
        throw std::runtime_error(programa.toStdString() + " falhou: " + processo.readAll().toStdString() +
                                 processo.errorString().toStdString());
    }
}

// A CA of this catalogue alone; its key lives only until it signed the server's certificate, so
// nobody can make another certificate this machine would trust for the demo.
void GerarTls(const QString& pasta)
{
    QDir().mkpath(pasta);
    const QString openssl = QStringLiteral("openssl");
    // The CA signs itself (-x509) and is valid for 30 days. -nodes leaves its key without a
    // passphrase, since nobody is there to type one when the key signs below.
    Executar(openssl,
             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
              QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
              QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/O=Orbitel Demonstracao/CN=Orbitel Demonstracao CA"),
              QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
              QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
             pasta);
    // Only a key and a signing request come out of this step; the certificate itself needs the CA
    // files made above.
    Executar(openssl,
             {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
              QStringLiteral("servidor.key"), QStringLiteral("-out"), QStringLiteral("servidor.csr"), QStringLiteral("-subj"),
              QStringLiteral("/O=Orbitel Demonstracao/CN=localhost")},
             pasta);
    Gravar(pasta + QStringLiteral("/servidor.ext"), "basicConstraints=CA:FALSE\n"
                                                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                                    "extendedKeyUsage=serverAuth\n"
                                                    "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // -CAcreateserial makes the serial number file ca.srl when there is none, which is why it is
    // among the leftovers removed below.
    Executar(openssl,
             {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("servidor.csr"), QStringLiteral("-CA"),
              QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
              QStringLiteral("-out"), QStringLiteral("servidor.pem"), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"),
              QStringLiteral("servidor.ext")},
             pasta);
    // What stays in the folder is ca.pem, servidor.pem and servidor.key, the same three names
    // CopiarTls brings in.
    for (const char* sobra : {"ca.key", "ca.srl", "servidor.csr", "servidor.ext"}) {
        QFile::remove(pasta + QLatin1Char('/') + QLatin1String(sobra));
    }
    QFile::setPermissions(pasta + QStringLiteral("/servidor.key"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Both version fields get the same number. The filler goes after the end of the PE image, where no
// header refers to it: the image is 0x600 (1536) bytes when not truncated, so a filler of 4608
// gives a file of 6144 bytes.
QByteArray Executavel(const TQuatroNumeros& versao, int preenchimento)
{
    TEscritorPE pe;
    pe.versaoDoArquivo = versao;
    pe.versaoDoProduto = versao;
    // Each build a different size, as real builds are: the download decision compares sizes.
    return pe.Gerar() + QByteArray(preenchimento, '\0');
}

// The Z in the format is literal text, so the moment must be converted to UTC first: 09:30 in a
// zone three hours behind UTC comes out as 12:30:00.000Z.
QString Iso(const QDateTime& momento)
{
    return momento.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// The version is passed as text because the same module can be listed twice, once with its general
// version and once with the customer's own.
QJsonObject ItemDeVersao(const TModuloDeDemonstracao& modulo, const QString& versao, const QDateTime& publicacao)
{
    return {{QStringLiteral("datapub"), Iso(publicacao)},
            {QStringLiteral("modulo"), modulo.codigo},
            {QStringLiteral("versao"), versao},
            {QStringLiteral("atualizacaoDemorada"), modulo.demorado}};
}

// One line of a module list: remote folder; name; destination; date; size.
QByteArray Linha(const QString& remota, const QString& nome, const QString& destino, const QString& arquivo, const QDateTime& data)
{
    // The size is read from the disk, so the file must already be written when its line is built.
    // The fields follow the order of the header row that GerarCatalogo puts at the top of each
    // list.
    return TCodificacao1252::Codificar(remota + QLatin1Char(';') + nome + QLatin1Char(';') + destino + QLatin1Char(';') +
                                       TFormatosRegionais::DataHora(data) + QLatin1Char(';') +
                                       QString::number(QFileInfo(arquivo).size()) + QStringLiteral("\r\n"));
}

// Takes the place of GerarTls when the certificates were made beforehand. A file that can't be
// read stops the run with its name in the message.
void CopiarTls(const QString& origem, const QString& pasta)
{
    QDir().mkpath(pasta);
    for (const char* nome : {"ca.pem", "servidor.pem", "servidor.key"}) {
        QFile fonte(origem + QLatin1Char('/') + QLatin1String(nome));
        if (!fonte.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("não foi possível ler " + fonte.fileName().toStdString());
        }
        Gravar(pasta + QLatin1Char('/') + QLatin1String(nome), fonte.readAll());
    }
}

// Builds the whole catalogue: certificates, then the repository files, then webapi.json, which
// describes them. The order matters because versions and sizes are read back from files already
// written.
int GerarCatalogo(const QString& pasta, const QString& programa, const QString& tls)
{
    // A folder with content is refused, so files of an earlier run can't mix with this one. A
    // missing or empty folder is accepted.
    if (QFileInfo::exists(pasta) && !QDir(pasta).isEmpty()) {
        throw std::runtime_error(pasta.toStdString() + " já existe e não está vazia");
    }
    if (tls.isEmpty()) {
        GerarTls(pasta + QStringLiteral("/tls"));
    } else {
        CopiarTls(tls, pasta + QStringLiteral("/tls"));
    }
    const QString base = pasta + QStringLiteral("/repositorio/orbitel/orbitel/");
    const QDateTime agora = QDateTime::currentDateTime();
    QJsonArray versoes;
    QJsonArray especificas;
    // Grows by 512 before each executable written, the customer-specific ones included, so no two
    // have the same size: the first gets 4608 bytes of filler, the next 5120.
    int preenchimento = 4096;
    // The hour is 9 plus the remainder of the days divided by 8, which keeps it between 9 and 16.
    // A module published 10 days ago gets 9 + 2, that is 11:30.
    for (const TModuloDeDemonstracao& modulo : ModulosDeDemonstracao()) {
        // Published a few days ago, at a plausible hour.
        const QDateTime publicacao(agora.date().addDays(-modulo.diasDesdeAPublicacao), QTime(9 + modulo.diasDesdeAPublicacao % 8, 30, 0));
        QByteArray lista = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
        const QString exe = modulo.codigo + QStringLiteral(".exe");
        const QString caminhoExe = base + QStringLiteral("EXE/") + exe;
        Gravar(caminhoExe, Executavel(modulo.publicada, preenchimento += 512), publicacao);
        // Read back from the file instead of formatted from the four numbers, so the published
        // text has exactly the form this reader gives for an executable.
        const QString versao = TArquivo::VersaoDoArquivo(caminhoExe);
        versoes.append(ItemDeVersao(modulo, versao, publicacao));
        lista += Linha(QStringLiteral("EXE"), exe, QStringLiteral("{app}"), caminhoExe, publicacao);
        // The customer's own build has the same file name in another folder and is dated one hour
        // after the general one. It goes into the separate array for this customer and gets no
        // line in the module list, whose executable line keeps describing the general build.
        if (modulo.especifica) {
            const QString caminho = base + QString::fromUtf16(u"EXES_ESPECIFICOS/") + exe;
            Gravar(caminho, Executavel(*modulo.especifica, preenchimento += 512), publicacao.addSecs(3600));
            especificas.append(ItemDeVersao(modulo, TArquivo::VersaoDoArquivo(caminho), publicacao.addSecs(3600)));
        }
        const QString notas = QStringLiteral("Altver") + modulo.codigo + QStringLiteral(".rtf");
        Gravar(base + QStringLiteral("EXE/") + notas, NotasDeVersao(modulo, versao, publicacao.date()), publicacao);
        lista += Linha(QStringLiteral("EXE"), notas, QStringLiteral("{app}"), base + QStringLiteral("EXE/") + notas, publicacao);
        // Each supporting file needs two spellings of its folder: "/" for the path on disk and "\"
        // in the list. A folder "A/B" is stored under EXE/A/B and listed as EXE\A\B with
        // destination {app}\A\B.
        for (const TArquivoDeApoio& apoio : modulo.apoio) {
            const QString remota = QStringLiteral("EXE/") + apoio.pasta;
            const QString caminho = base + remota + QLatin1Char('/') + apoio.nome;
            Gravar(caminho, apoio.conteudo, publicacao);
            lista += Linha(QString(remota).replace(QLatin1Char('/'), QLatin1Char('\\')), apoio.nome,
                           QStringLiteral("{app}\\") + QString(apoio.pasta).replace(QLatin1Char('/'), QLatin1Char('\\')), caminho, publicacao);
        }
        // Written last, once every file it lists exists and has been measured.
        Gravar(base + QStringLiteral("VERSOES_PARA_OB/") + modulo.codigo + QLatin1Char('_') + QString::fromUtf16(kMarca) + QStringLiteral(".ini"),
               lista, publicacao);
    }

    // The program itself, where the self-update looks for it: the same version as the one
    // started, so the demo does not replace it.
    QString versaoOrbitel;
    // Without --programa nothing is copied here and the version sent in webapi.json stays empty.
    if (!programa.isEmpty()) {
        QFile fonte(programa);
        if (!fonte.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("não foi possível ler " + programa.toStdString());
        }
        // No slash is added before kPastaNoRepositorio, so that constant has to begin with one.
        const QString destino = pasta + QStringLiteral("/repositorio") + QString::fromUtf16(TTextosAtualizacao::kPastaNoRepositorio) +
                                QLatin1Char('/') + QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado);
        Gravar(destino, fonte.readAll());
        versaoOrbitel = TArquivo::VersaoDoArquivo(destino);
    }

    // A new random salt for each catalogue, so the same password gives a different derived value
    // every time. The uninitialised bytes are all overwritten by generate().
    const QByteArray sal = [] {
        QByteArray bytes(16, Qt::Uninitialized);
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        return bytes;
    }();
    // Stored beside the salt in webapi.json, since whoever checks a password must repeat the
    // derivation with the same salt and count.
    constexpr int kIteracoes = 20000;
    // DadosDoCliente leaves the products out; they are added below from the same module list that
    // filled the repository, so both name the same modules.
    QJsonObject dados = DadosDoCliente(agora.date());
    QJsonArray produtos;
    for (const TModuloDeDemonstracao& modulo : ModulosDeDemonstracao()) {
        produtos.append(QJsonObject{{QStringLiteral("codigo"), modulo.codigo}, {QStringLiteral("descricao"), modulo.nome}});
    }
    dados.insert(QStringLiteral("produtos"), produtos);
    // The login is the number without punctuation. "senha" holds the derived value in hexadecimal,
    // not the password text.
    const QJsonObject cliente{{QStringLiteral("login"), QString::fromUtf16(kNumeroDoCliente)},
                              {QStringLiteral("sal"), QString::fromLatin1(sal.toHex())},
                              {QStringLiteral("senha"), QString::fromLatin1(TCatalogoDaApi::DerivarSenha(QString::fromUtf16(kSenhaDoCliente), sal, kIteracoes).toHex())},
                              {QStringLiteral("iteracoes"), kIteracoes},
                              {QStringLiteral("dados"), dados},
                              {QStringLiteral("especificas"), especificas}};
    const QJsonObject webapi{{QStringLiteral("token"), TConfiguracoes::WebApiToken()},
                             {QStringLiteral("empresa"), QString::fromUtf16(kEmpresa)},
                             {QStringLiteral("marca"), QString::fromUtf16(kMarca)},
                             {QStringLiteral("orbitel"), versaoOrbitel},
                             {QStringLiteral("versoes"), versoes},
                             {QStringLiteral("clientes"), QJsonArray{cliente}}};
    // Comes after everything it describes: an earlier failure throws before this line, so the file
    // is not there for a half-built catalogue.
    Gravar(pasta + QStringLiteral("/webapi.json"), QJsonDocument(webapi).toJson());
    Dizer(QStringLiteral("catálogo: %1 módulos em %2").arg(ModulosDeDemonstracao().size()).arg(pasta));
    return 0;
}

// Codes one "name=value" line. The line break is added after the coding, so each setting stays on
// a line of its own and can be decoded separately.
QByteArray LinhaConexao(const QString& linha)
{
    const auto codificada = TCodt::CodificaTexto(linha);
    if (!codificada) {
        throw std::runtime_error("a biblioteca de codificação não codificou a configuração do banco");
    }
    return TCodificacao1252::Codificar(*codificada + QStringLiteral("\r\n"));
}

// Prepares the server, creates the database, then writes the settings that point to it. The server
// helpers report failure as text, with an empty string for success, and that text is turned into
// an exception here.
void PrepararBanco(const QString& pasta)
{
    const QString erro = TServidorFirebird::Preparar();
    if (!erro.isEmpty()) {
        throw std::runtime_error(erro.toStdString());
    }
    const QString tabelas = pasta + QStringLiteral("/Tabelas");
    // Must come before CriarBanco: a Firebird server opens database files itself, so the folder
    // has to be ready for it and not only for this tool.
    TServidorFirebird::AbrirParaOServidor(tabelas);
    const QString banco = tabelas + QStringLiteral("/VANTORA.FDB");
    const QString falha = TServidorFirebird::CriarBanco(banco, SqlDoBanco());
    if (!falha.isEmpty()) {
        throw std::runtime_error(falha.toStdString());
    }
    // The database path is absolute because the caller passes an absolute folder; a relative one
    // would depend on the server's working directory. Each line is coded on its own by
    // LinhaConexao.
    QByteArray configuracao;
    for (const QString& linha : {QStringLiteral("DriverID=FB"), QStringLiteral("User_Name=SYSDBA"),
                                 QStringLiteral("Password=") + TServidorFirebird::Senha(), QStringLiteral("CharacterSet=WIN1252"),
                                 QStringLiteral("Database=") + banco, QStringLiteral("Server=127.0.0.1"), QStringLiteral("Port=3050")}) {
        configuracao += LinhaConexao(linha);
    }
    Gravar(pasta + QStringLiteral("/ConfigConexaoDB.ini"), configuracao);
    Dizer(QStringLiteral("banco: %1").arg(banco));
}

// Unlike GerarCatalogo, this accepts a folder that already has content and replaces the files it
// writes. The catalogue must stay where it is afterwards, because the configuration refers to its
// CA certificate.
int PrepararAplicacao(const QString& catalogo, const QString& pasta, const QString& webapi, const QString& repositorio, bool firebird)
{
    QDir().mkpath(pasta);
    const QString aplicacao = QDir(pasta).absolutePath();
    // Set before the sign-in object is created and the coding library is used, as neither is given
    // the application folder as an argument here.
    qputenv("ORBITEL_DIRETORIO", QFile::encodeName(aplicacao));
    // The certificate path is made absolute so it does not depend on the folder the program is
    // started from. The three values go in through one arg() call, so a "%1" inside a value is not
    // substituted again.
    Gravar(aplicacao + QStringLiteral("/ConfigOrbitel.ini"),
           TCodificacao1252::Codificar(QStringLiteral("[WebAPI]\r\nHost=%1\r\n[Repositorio]\r\nHost=%2\r\n[TLS]\r\nCertificadosCA=%3\r\n")
                                           .arg(webapi, repositorio, QDir(catalogo).absoluteFilePath(QStringLiteral("tls/ca.pem")))));

    // The program and the coding library side by side, as on a customer's machine: a folder
    // without the program would take the published one for an update of a missing program.
    // The saved password and the database settings are coded with that library.
#ifdef Q_OS_WIN
    const QString programa = QString::fromUtf16(TArquivo::kSiglaDoPrograma) + QStringLiteral(".exe");
#else
    const QString programa = QString::fromUtf16(TArquivo::kSiglaDoPrograma);
#endif
    // Only the file name of the library is taken from CaminhoDaBiblioteca; both files are copied
    // from beside this tool.
    for (const QString& nome : {programa, QFileInfo(TCodt::CaminhoDaBiblioteca()).fileName()}) {
        const QString fonte = QCoreApplication::applicationDirPath() + QLatin1Char('/') + nome;
        const QString destino = aplicacao + QLatin1Char('/') + nome;
        // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(destino);
        if (!QFile::copy(fonte, destino)) {
            throw std::runtime_error("não foi possível copiar " + fonte.toStdString());
        }
    }

    // Fills the saved sign-in from the same DadosDoCliente that feeds webapi.json, so the two
    // agree. The number is the masked form here, while the catalogue's login has digits only.
    TArquivoIniLogin login;
    const QJsonObject dados = DadosDoCliente(QDate::currentDate());
    login.Login().Numero = QString::fromUtf16(kNumeroMascarado);
    login.Login().Senha = QString::fromUtf16(kSenhaDoCliente);
    login.Login().Razsoc = dados.value(QStringLiteral("razsoc")).toString();
    login.Login().Cidade = dados.value(QStringLiteral("cId")).toString();
    // The registration date is ISO text with milliseconds in the data and is turned into the
    // regional form for the sign-in.
    login.Login().ClienteDesde =
        TFormatosRegionais::DataHora(QDateTime::fromString(dados.value(QStringLiteral("dtcad")).toString(), Qt::ISODateWithMs));
    login.Login().Email = dados.value(QStringLiteral("email")).toString();
    login.Login().Cadastro = dados.value(QStringLiteral("tipocliente")).toString();
    login.Salvar(true);

    // Installed long before the publications, so only the version decides what is behind.
    const QDateTime instalacao = QDateTime::currentDateTime().addDays(-120);
    int instalados = 0;
    // A module without an installed version gets no file, which is how the demo shows one as
    // missing.
    for (const TModuloDeDemonstracao& modulo : ModulosDeDemonstracao()) {
        if (!modulo.instalada) {
            continue;
        }
        // The filler is 1037 bytes for the first installed module and 37 more for each next one.
        // Published builds start at 4608, so an installed file differs in size from its published
        // one.
        Gravar(aplicacao + QLatin1Char('/') + modulo.codigo + QStringLiteral(".exe"), Executavel(*modulo.instalada, 1000 + 37 * ++instalados),
               instalacao);
    }
    if (firebird) {
        PrepararBanco(aplicacao);
    }
    Dizer(QStringLiteral("aplicação: %1").arg(aplicacao));
    return 0;
}

// Returns 0 when a command finished, 1 when it threw and 2 when the arguments fit neither command.
// The application object lives only inside this function, so it is destroyed before main ends the
// process.
int Executar(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser linha;
    linha.addHelpOption();
    linha.addPositionalArgument(QStringLiteral("comando"), QStringLiteral("catalogo ou aplicacao"));
    linha.addOption({QStringLiteral("programa"), QStringLiteral("O programa publicado para a autoatualização."), QStringLiteral("OB")});
    linha.addOption({QStringLiteral("tls"), QStringLiteral("A pasta com ca.pem, servidor.pem e servidor.key já feitos."),
                     QStringLiteral("pasta")});
    linha.addOption({QStringLiteral("webapi"), QStringLiteral("host:porta da API."), QStringLiteral("host")});
    linha.addOption({QStringLiteral("repositorio"), QStringLiteral("host:porta do repositório."), QStringLiteral("host")});
    linha.addOption({QStringLiteral("firebird"), QStringLiteral("Cria o banco no servidor Firebird local.")});
    // process() ends the program by itself for --help and for an unknown option; the code below
    // sees only arguments that parsed.
    linha.process(app);
    const QStringList posicionais = linha.positionalArguments();
    try {
        // The count is tested first, which keeps the index into the list valid when no command was
        // given.
        if (posicionais.size() == 2 && posicionais[0] == QLatin1String("catalogo")) {
            return GerarCatalogo(posicionais[1], linha.value(QStringLiteral("programa")), linha.value(QStringLiteral("tls")));
        }
        // Both addresses are mandatory: with either one missing, control falls through to the help
        // text and code 2.
        if (posicionais.size() == 3 && posicionais[0] == QLatin1String("aplicacao") && linha.isSet(QStringLiteral("webapi")) &&
            linha.isSet(QStringLiteral("repositorio"))) {
            return PrepararAplicacao(posicionais[1], posicionais[2], linha.value(QStringLiteral("webapi")),
                                     linha.value(QStringLiteral("repositorio")), linha.isSet(QStringLiteral("firebird")));
        }
    } catch (const std::exception& erro) {
        std::fprintf(stderr, "orbitel_catalogo: %s\n", erro.what());
        return 1;
    }
    std::fputs(qPrintable(linha.helpText()), stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    const int estado = Executar(argc, argv);
    // As the program ends (Plataforma.h says why): this tool runs under Wine too.
    Plataforma::EncerrarProcessoAtual(estado);
    return estado;
}
