#pragma once

#include <QString>

namespace varnel {

// The program directory, ending in '/': the given folder when there is one; else the folder of the
// running executable when it holds www/ (a build, or a copy kept with its pages); else, for an installed
// program, whose folder is no place to write, the user's data folder (userProgramDirectory). Needs a
// QCoreApplication unless a folder is given.
QString programDirectory(const QString& chosenFolder = QString());

// $XDG_DATA_HOME/varnel-testserver/, or ~/.local/share/varnel-testserver/ when XDG_DATA_HOME is unset,
// empty or not an absolute path.
QString userProgramDirectory();

// Where an installed program's pages are: share/varnel-testserver/www of its prefix, found from the
// executable's folder. Needs a QCoreApplication.
QString shippedPagesFolder();

// When programDir is the user's data folder and holds no www/ yet (the first start of an installed
// program), makes the folder (mode 0700 where it is new) and copies the shipped pages into its www/. The
// copy takes the name www only when complete, so a start that is killed while copying leaves no half of
// it. Throws Error with the reason when it cannot.
void seedProgramDirectory(const QString& programDir);

} // namespace varnel
