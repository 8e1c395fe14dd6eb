#pragma once

#include <QByteArray>
#include <QString>

/// The program's own path and arguments. Index 0 is the full path of the running executable as
/// it is named now, read from the kernel rather than from argv[0], which any caller can set:
/// its new name once it was renamed, and its old one once a new file was put in its place. It
/// is empty when the executable cannot be found or has been deleted since it was started.
/// Every other index is empty: the program reads no arguments.
QString ParamStr(int Index);

/// The full path of the running executable as ParamStr(0) names it, but as the bytes the kernel
/// gives: a folder whose name is not UTF-8 is kept as it is, where ParamStr(0) is empty.
QByteArray ExecutablePath();

/// FileName with the extension of its last component (from that component's last '.', the dot
/// included) replaced by Extension, or with Extension appended when the name has none. A dot
/// in a folder name is not an extension.
QString ChangeFileExt(const QString& FileName, const QString& Extension);
/// The same on a path kept as bytes.
QByteArray ChangeFileExt(const QByteArray& FileName, const QByteArray& Extension);

/// Whether a regular file (or a link to one) stands at FileName.
bool FileExists(const QString& FileName);
bool FileExists(const QByteArray& FileName);

/// Whether FileName, its links followed, is the running executable's own file (the same device
/// and inode), whatever it is named.
bool IsRunningExecutable(const QString& FileName);
bool IsRunningExecutable(const QByteArray& FileName);
