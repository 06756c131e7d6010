#pragma once

// Linux tests only, in one source file per test program: it defines fsync, fdatasync and syncfs
// for that program, which pass each call on to the C library and, while a TDescargasGravadas
// lives, record what it flushed. A power cut cannot be staged here, so what a test can check of
// "on disk before" is what the program asked of the system, and in what order.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class TDescargasGravadas
{
public:
    enum class Tipo {
        Arquivo, // fsync or fdatasync of a file: its content
        Pasta,   // fsync of a folder: the names in it
        Volume,  // syncfs: everything on that file system
        Marco    // the test's own point in time
    };
    struct Evento
    {
        Tipo tipo;
        dev_t volume = 0;
        ino_t no = 0;
        ino_t pasta = 0; // Marco: the folder that holds the file marked
        bool existia = false; // Marco: the file was there
    };

    TDescargasGravadas() { Atual() = this; }
    ~TDescargasGravadas() { Atual() = nullptr; }
    TDescargasGravadas(const TDescargasGravadas&) = delete;
    TDescargasGravadas& operator=(const TDescargasGravadas&) = delete;

    // Marks this moment with the file at `caminho` (a regular file, its folder beside it).
    void Marcar(const std::string& caminho)
    {
        Evento marco{Tipo::Marco};
        struct stat arquivo {};
        const std::string pasta = caminho.substr(0, caminho.find_last_of('/'));
        struct stat daPasta {};
        if (::lstat(caminho.c_str(), &arquivo) == 0 && S_ISREG(arquivo.st_mode) && ::stat(pasta.c_str(), &daPasta) == 0) {
            marco = {Tipo::Marco, arquivo.st_dev, arquivo.st_ino, daPasta.st_ino, true};
        }
        std::lock_guard trava(m_trava);
        m_eventos.push_back(marco);
    }

    // Empty when, before the first mark, the marked file's content was flushed and then its name
    // (its folder, or its volume); otherwise what was missing.
    std::string FaltaAntesDoPrimeiroMarco() const
    {
        std::lock_guard trava(m_trava);
        std::size_t marco = 0;
        while (marco < m_eventos.size() && m_eventos[marco].tipo != Tipo::Marco) {
            ++marco;
        }
        if (marco == m_eventos.size()) {
            return "nada foi marcado";
        }
        const Evento& m = m_eventos[marco];
        if (!m.existia) {
            return "o arquivo não existia no marco";
        }
        std::size_t conteudo = 0;
        while (conteudo < marco && !CobreConteudo(m_eventos[conteudo], m)) {
            ++conteudo;
        }
        if (conteudo == marco) {
            return "o conteúdo do arquivo não foi descarregado antes do marco";
        }
        for (std::size_t nome = conteudo; nome < marco; ++nome) {
            if (CobreNome(m_eventos[nome], m)) {
                return {};
            }
        }
        return "o nome do arquivo não foi descarregado antes do marco";
    }

    static void Registrar(int descritor, bool soDoVolume)
    {
        TDescargasGravadas* atual = Atual();
        struct stat dados {};
        if (atual == nullptr || ::fstat(descritor, &dados) != 0) {
            return;
        }
        const Tipo tipo = soDoVolume ? Tipo::Volume : S_ISDIR(dados.st_mode) ? Tipo::Pasta : Tipo::Arquivo;
        std::lock_guard trava(atual->m_trava);
        atual->m_eventos.push_back({tipo, dados.st_dev, dados.st_ino});
    }

private:
    static std::atomic<TDescargasGravadas*>& Atual()
    {
        static std::atomic<TDescargasGravadas*> atual{nullptr};
        return atual;
    }
    static bool CobreConteudo(const Evento& e, const Evento& m)
    {
        return (e.tipo == Tipo::Arquivo && e.volume == m.volume && e.no == m.no) || (e.tipo == Tipo::Volume && e.volume == m.volume);
    }
    static bool CobreNome(const Evento& e, const Evento& m)
    {
        return (e.tipo == Tipo::Pasta && e.volume == m.volume && e.no == m.pasta) || (e.tipo == Tipo::Volume && e.volume == m.volume);
    }

    mutable std::mutex m_trava;
    std::vector<Evento> m_eventos;
};

namespace DescargasGravadas {
template <typename Funcao>
Funcao Original(const char* nome)
{
    return reinterpret_cast<Funcao>(::dlsym(RTLD_NEXT, nome));
}
} // namespace DescargasGravadas

extern "C" int fsync(int descritor)
{
    static const auto original = DescargasGravadas::Original<int (*)(int)>("fsync");
    const int resultado = original(descritor);
    if (resultado == 0) {
        TDescargasGravadas::Registrar(descritor, false);
    }
    return resultado;
}

extern "C" int fdatasync(int descritor)
{
    static const auto original = DescargasGravadas::Original<int (*)(int)>("fdatasync");
    const int resultado = original(descritor);
    if (resultado == 0) {
        TDescargasGravadas::Registrar(descritor, false);
    }
    return resultado;
}

extern "C" int syncfs(int descritor) noexcept
{
    static const auto original = DescargasGravadas::Original<int (*)(int)>("syncfs");
    const int resultado = original(descritor);
    if (resultado == 0) {
        TDescargasGravadas::Registrar(descritor, true);
    }
    return resultado;
}
