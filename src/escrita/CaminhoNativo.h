#pragma once

// A Qt path as the standard library takes it: the system's separators and, on Windows, UTF-16,
// so names outside the local code page survive.

#include <QDir>
#include <QFile>
#include <QString>

#include <filesystem>

inline std::filesystem::path CaminhoNativo(const QString& caminho)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(caminho).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(caminho).toStdString());
#endif
}
