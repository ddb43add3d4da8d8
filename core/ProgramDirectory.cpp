/*
 * Chooses the folder the program works in and, for the user's data folder, fills it with the
 * shipped pages on first start. Folder paths from programDirectory and userProgramDirectory end in
 * '/', and names are appended to them directly. seedProgramDirectory copies into a temporary
 * sibling of www and renames it at the end, so the existence of www is the sign that the work is
 * done.
 */
#include "core/ProgramDirectory.h"

#include "core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

// The shipped pages relative to the executable's folder; the build sets it from the install folders.
#ifndef VARNEL_SHIPPED_PAGES
#define VARNEL_SHIPPED_PAGES "../share/varnel-testserver/www"
#endif

namespace varnel {

namespace {

constexpr char kFolderName[] = "varnel-testserver";

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Copies the folder from, with everything below it, into the existing empty folder to.
void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // from must have no trailing '/': with from "/a/www" (6 characters), "/a/www/css/x.css"
        // leaves "/css/x.css", which is put after to.
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                throw Error(QStringLiteral("Cannot make the folder \"%1\"").arg(target));
            continue;
        }
        QFile file(source);
        if (!file.copy(target))
            throw Error(
                QStringLiteral("Cannot copy \"%1\" to \"%2\": %3").arg(source, target, file.errorString()));
    }
}

} // namespace

QString programDirectory(const QString& chosenFolder)
{
    if (!chosenFolder.isEmpty())
        return withSlash(QDir(chosenFolder).absolutePath());
    const QString executableFolder = QCoreApplication::applicationDirPath();
    if (QFileInfo(executableFolder + QStringLiteral("/www")).isDir())
        return withSlash(executableFolder);
    return userProgramDirectory();
}

QString userProgramDirectory()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory specification says to ignore a relative path.
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    // cleanPath removes doubled slashes: a base of "/data/" gives "/data/varnel-testserver/".
    // seedProgramDirectory compares this path as text, so its form matters.
    return withSlash(QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(kFolderName)));
}

QString shippedPagesFolder()
{
    // cleanPath resolves ".." in the text: from "/usr/bin" the default setting gives
    // "/usr/share/varnel-testserver/www".
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QStringLiteral(VARNEL_SHIPPED_PAGES));
}

void seedProgramDirectory(const QString& programDir)
{
    // Leaves a build's own folder and folders chosen elsewhere untouched.
    if (programDir != userProgramDirectory())
        return;
    const QString www = programDir + QStringLiteral("www");
    const QFileInfo wwwInfo(www);
    // exists() follows links and is false when the target is gone; isSymLink makes such a link
    // count as present too.
    if (wwwInfo.exists() || wwwInfo.isSymLink())
        return;
    const QString from = shippedPagesFolder();
    if (!QFileInfo(from).isDir())
        throw Error(
            QStringLiteral("Cannot copy the pages to \"%1\": the folder \"%2\" they come from is missing")
                .arg(www, from));

    // Drops the trailing '/', with which absolutePath() below would name the folder itself instead
    // of its parent.
    const QString folder = QDir::cleanPath(programDir);
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
            throw Error(
                QStringLiteral("Cannot make the folder \"%1\"").arg(QFileInfo(folder).absolutePath()));
        // mkdir sets the private mode on this last folder only; the parents come from mkpath.
        // EEXIST is accepted because another start may have made the folder since the check.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            throw Error(QStringLiteral("Cannot make the folder \"%1\": %2").arg(folder, systemReason(errno)));
    }
    // Lies beside www because rename cannot move a folder to another file system. mkdtemp writes
    // the final name over the X's in this buffer, so the path is decoded only afterwards.
    QByteArray temporary = QFile::encodeName(programDir + QStringLiteral(".www.varnel-tmp.XXXXXX"));
    if (::mkdtemp(temporary.data()) == nullptr)
        throw Error(QStringLiteral("Cannot make a folder in \"%1\": %2").arg(folder, systemReason(errno)));
    const QString temporaryPath = QFile::decodeName(temporary);
    try {
        copyTree(from, temporaryPath);
        // 0700 from mkdtemp; the pages are no secret.
        ::chmod(temporary.constData(), 0755);
        // rename refuses to replace a folder that has content, which is how a copy finished first
        // by another start shows up here.
        if (::rename(temporary.constData(), QFile::encodeName(www).constData()) != 0) {
            // Saved at once, as the file check below may change errno.
            const int error = errno;
            // Another first start may have put its copy there meanwhile.
            if (!QFileInfo(www).isDir())
                throw Error(QStringLiteral("Cannot rename \"%1\" to \"%2\": %3")
                                .arg(temporaryPath, www, systemReason(error)));
            // The other start's copy is kept and this one discarded.
            QDir(temporaryPath).removeRecursively();
        }
    } catch (...) {
        // Also reached by the rename error thrown above, so a failed start leaves www absent and
        // the next start tries again.
        QDir(temporaryPath).removeRecursively();
        throw;
    }
}

} // namespace varnel
