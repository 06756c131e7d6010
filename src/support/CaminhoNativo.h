#pragma once

// A Qt path as the standard library takes it: the system's separators and, on Windows, UTF-16,
// so names outside the local code page survive.

#include <QDir>
#include <QFile>
#include <QString>

#include <filesystem>
#include <string>

inline std::filesystem::path CaminhoNativo(const QString& caminho)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(caminho).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(caminho).toStdString());
#endif
}

// The same path as the platform layer takes it: its bytes on Linux, UTF-8 on Windows (where a
// narrow std::filesystem path would go through the ANSI code page).
inline std::string CaminhoParaPlataforma(const QString& caminho)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(caminho).toStdString();
#else
    return QFile::encodeName(caminho).toStdString();
#endif
}
