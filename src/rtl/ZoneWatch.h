#pragma once

/// Keeps the C library's local time zone the system's, without looking at a file on every
/// reading of the clock.
///
/// The system's zone is /etc/localtime: a link that a change of zone replaces, or a file that
/// is rewritten. Both the folder that holds it and the file it names are watched with inotify
/// from the event loop, and the zone is read again only after one of them changed. A zone
/// fixed in TZ stays as it is, and is never watched.
namespace ZoneWatch {

/// Reads the zone again if the system's changed since the last call. The first call reads it
/// and starts watching; without an event loop to watch from, every call reads it again.
void Refresh();

} // namespace ZoneWatch
