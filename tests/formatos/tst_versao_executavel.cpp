#include "formatos/VersaoExecutavel.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <vector>

// The fuzzers' corpus, replayed by the ordinary suites: whatever input once broke the reader is
// added there and stays checked under ASan and UBSan, with or without clang at hand.
class TstVersaoExecutavel : public QObject
{
    Q_OBJECT

private slots:
    void corpusDosFuzzers()
    {
        const QDir pasta(QStringLiteral(ORBITEL_CORPUS_DE_VERSAO));
        const QStringList arquivos = pasta.entryList(QDir::Files);
        QVERIFY2(!arquivos.isEmpty(), "the corpus is missing");
        int comVersao = 0;
        for (const QString& nome : arquivos) {
            QFile arquivo(pasta.filePath(nome));
            QVERIFY(arquivo.open(QIODevice::ReadOnly));
            const QByteArray conteudo = arquivo.readAll();
            // An exact-size copy, so the sanitizers see a read one byte past the end.
            const std::vector<unsigned char> bytes(conteudo.begin(), conteudo.end());
            comVersao += Plataforma::LerVersaoDoExecutavel(bytes).has_value() ? 1 : 0;
        }
        QVERIFY(comVersao > 0);
    }
};

QTEST_GUILESS_MAIN(TstVersaoExecutavel)
#include "tst_versao_executavel.moc"
