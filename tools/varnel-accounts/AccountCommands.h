#pragma once

#include <QByteArray>
#include <QList>

namespace varnel {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitRefused = 2;

// The accounts tool's commands, each given its arguments after the command's name. They return the exit
// status, throw Refusal for a request they turn down and Error for a failure.
namespace AccountCommands {

// add FILE USER DOWNLOAD UPLOAD QUOTA TIME
int addAccount(const QList<QByteArray>& args);
// example FILE
int writeExample(const QByteArray& fileArg);
// list FILE: every entry without its hash, in file order, on standard output
int listAccounts(const QByteArray& fileArg);
// remove FILE USER: drops every entry of USER
int removeAccount(const QByteArray& fileArg, const QByteArray& userArg);
// passwd FILE USER: a new password, read as add reads it, for every entry of USER
int changePassword(const QByteArray& fileArg, const QByteArray& userArg);

} // namespace AccountCommands

} // namespace varnel
