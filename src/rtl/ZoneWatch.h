#pragma once

/// Keeps the C library's local time zone the system's, without looking at a file on every
/// reading of the clock.
///
/// The system's zone is /etc/localtime: a link (or a chain of links) that a change of zone
/// replaces, or a file that is rewritten. Every link of the chain, the folder of each and the
/// file it ends in are watched with inotify from the event loop; where the file is still to
/// appear, its folder is. After every change the chain is watched anew as it is then, and the
/// zone is read again. While any of the watches cannot be set (no inotify, the limit of
/// watches reached, a folder of the chain missing), the zone is read at every call instead, as
/// the C library reads it, and the watches are tried again each time. A FIFO or a device in
/// the file's place is never read: the read would block. A zone fixed in TZ stays as it is,
/// and is never watched.
namespace ZoneWatch {

/// Reads the zone again if the system's changed since the last call. The first call reads it
/// and starts watching; without an event loop to watch from, every call reads it again.
void Refresh();

} // namespace ZoneWatch
