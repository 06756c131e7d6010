#include "ArquivoIni.h"

#include "Codificacao1252.h"
#include "Excecoes.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Outside text must never make a second line of its own in the file.
QString UmaLinha(QString texto)
{
    texto.replace(QLatin1Char('\r'), QLatin1Char(' '));
    texto.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return texto;
}

QString SemAspas(const QString& valor)
{
    if (valor.size() >= 2) {
        const QChar primeiro = valor.front();
        if ((primeiro == QLatin1Char('"') || primeiro == QLatin1Char('\'')) && valor.back() == primeiro) {
            return valor.mid(1, valor.size() - 2);
        }
    }
    return valor;
}

} // namespace

TArquivoIni::TArquivoIni(QString caminho, TModo modo) : m_caminho(std::move(caminho)), m_modo(modo)
{
    Carregar();
}

void TArquivoIni::Carregar() const
{
    m_secoes.clear();
    QFile arquivo(m_caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return;
    }
    const QString texto = TCodificacao1252::DecodificarArquivo(arquivo.readAll());
    static const QRegularExpression quebras(QStringLiteral("\r\n|\r|\n"));
    QStringList linhas = texto.split(quebras);
    if (!linhas.isEmpty() && linhas.back().isEmpty()) {
        linhas.removeLast();
    }
    m_secoes.push_back(Secao{QString(), false, {}});
    for (const QString& bruta : linhas) {
        const QString linha = bruta.trimmed();
        if (linha.startsWith(QLatin1Char('['))) {
            const qsizetype fim = linha.indexOf(QLatin1Char(']'));
            const QString nome = (fim < 0 ? linha.mid(1) : linha.mid(1, fim - 1)).trimmed();
            m_secoes.push_back(Secao{nome, true, {}});
            continue;
        }
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        if (igual > 0 && !linha.startsWith(QLatin1Char(';'))) {
            m_secoes.back().linhas.push_back(Linha{QString(), linha.left(igual).trimmed(), linha.mid(igual + 1).trimmed()});
        } else {
            m_secoes.back().linhas.push_back(Linha{bruta, QString(), QString()});
        }
    }
    if (m_secoes.front().linhas.empty()) {
        m_secoes.erase(m_secoes.begin());
    }
}

void TArquivoIni::Sincronizar() const
{
    if (m_modo == TModo::Imediato) {
        Carregar();
    }
}

void TArquivoIni::Gravar()
{
    if (m_modo == TModo::Imediato) {
        Salvar();
    }
}

const TArquivoIni::Secao* TArquivoIni::Encontrar(const QString& secao) const
{
    for (const Secao& s : m_secoes) {
        if (s.temCabecalho && s.nome.compare(secao.trimmed(), Qt::CaseInsensitive) == 0) {
            return &s;
        }
    }
    return nullptr;
}

TArquivoIni::Secao* TArquivoIni::Encontrar(const QString& secao)
{
    return const_cast<Secao*>(std::as_const(*this).Encontrar(secao));
}

QString TArquivoIni::LerTexto(const QString& secao, const QString& chave, const QString& padrao) const
{
    Sincronizar();
    if (const Secao* s = Encontrar(secao)) {
        for (const Linha& l : s->linhas) {
            if (!l.chave.isEmpty() && l.chave.compare(chave.trimmed(), Qt::CaseInsensitive) == 0) {
                return SemAspas(l.valor);
            }
        }
    }
    return padrao;
}

int TArquivoIni::LerInteiro(const QString& secao, const QString& chave, int padrao) const
{
    bool ok = false;
    const int valor = LerTexto(secao, chave).toInt(&ok);
    return ok ? valor : padrao;
}

bool TArquivoIni::ExisteSecao(const QString& secao) const
{
    Sincronizar();
    return Encontrar(secao) != nullptr;
}

bool TArquivoIni::ExisteChave(const QString& secao, const QString& chave) const
{
    return Chaves(secao).contains(chave.trimmed(), Qt::CaseInsensitive);
}

QStringList TArquivoIni::Secoes() const
{
    Sincronizar();
    QStringList nomes;
    for (const Secao& s : m_secoes) {
        if (s.temCabecalho) {
            nomes << s.nome;
        }
    }
    return nomes;
}

QStringList TArquivoIni::Chaves(const QString& secao) const
{
    Sincronizar();
    QStringList nomes;
    if (const Secao* s = Encontrar(secao)) {
        for (const Linha& l : s->linhas) {
            if (!l.chave.isEmpty()) {
                nomes << l.chave;
            }
        }
    }
    return nomes;
}

void TArquivoIni::GravarTexto(const QString& secao, const QString& chave, const QString& valor)
{
    Sincronizar();
    const QString nomeDaChave = UmaLinha(chave.trimmed());
    const QString novoValor = UmaLinha(valor);
    Secao* s = Encontrar(secao);
    if (s == nullptr) {
        m_secoes.push_back(Secao{UmaLinha(secao.trimmed()), true, {}});
        s = &m_secoes.back();
    }
    bool gravado = false;
    for (Linha& l : s->linhas) {
        if (!l.chave.isEmpty() && l.chave.compare(nomeDaChave, Qt::CaseInsensitive) == 0) {
            l.valor = novoValor;
            gravado = true;
            break;
        }
    }
    if (!gravado) {
        // After the section's last key, so blank lines and comments that close it stay below.
        auto posicao = s->linhas.end();
        while (posicao != s->linhas.begin() && std::prev(posicao)->chave.isEmpty()) {
            --posicao;
        }
        s->linhas.insert(posicao, Linha{QString(), nomeDaChave, novoValor});
    }
    Gravar();
}

void TArquivoIni::GravarInteiro(const QString& secao, const QString& chave, int valor)
{
    GravarTexto(secao, chave, QString::number(valor));
}

void TArquivoIni::ApagarChave(const QString& secao, const QString& chave)
{
    Sincronizar();
    Secao* s = Encontrar(secao);
    if (s == nullptr) {
        return;
    }
    const auto tamanho = s->linhas.size();
    std::erase_if(s->linhas, [&](const Linha& l) {
        return !l.chave.isEmpty() && l.chave.compare(chave.trimmed(), Qt::CaseInsensitive) == 0;
    });
    if (s->linhas.size() != tamanho) {
        Gravar();
    }
}

void TArquivoIni::ApagarSecao(const QString& secao)
{
    Sincronizar();
    const auto tamanho = m_secoes.size();
    std::erase_if(m_secoes, [&](const Secao& s) {
        return s.temCabecalho && s.nome.compare(secao.trimmed(), Qt::CaseInsensitive) == 0;
    });
    if (m_secoes.size() != tamanho) {
        Gravar();
    }
}

void TArquivoIni::Limpar()
{
    m_secoes.clear();
    Gravar();
}

void TArquivoIni::Salvar()
{
    QString texto;
    for (const Secao& s : m_secoes) {
        if (s.temCabecalho) {
            texto += QLatin1Char('[') + s.nome + QStringLiteral("]\r\n");
        }
        for (const Linha& l : s.linhas) {
            texto += (l.chave.isEmpty() ? l.texto : l.chave + QLatin1Char('=') + l.valor) + QStringLiteral("\r\n");
        }
    }
    QSaveFile arquivo(m_caminho);
    const bool aberto = arquivo.open(QIODevice::WriteOnly);
    // Set on the new file before it takes the old one's place: never readable by others.
    if (aberto && m_somenteDono) {
        arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!aberto || arquivo.write(TCodificacao1252::Codificar(texto)) < 0 ||
        !arquivo.commit()) {
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_caminho, arquivo.errorString()));
    }
}
