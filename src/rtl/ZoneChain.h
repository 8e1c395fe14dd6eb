#pragma once

#include <QByteArray>

#include <vector>

/// inotify watches over a zone path (/etc/localtime), the chain of links it may be, the folder
/// of each, and the file the chain ends in, or the folder where that file is still to appear.
///
/// The owner drains the events when the descriptor is readable, arms the chain anew when
/// Drain says so, and reads the zone when TakeChanged says so. A watch that stays in the
/// chain keeps its descriptor across arming, so an event that arrives between a drain and the
/// arming after it is still one of the chain's and is taken. No event loop and no Qt object
/// here: the owner decides how the descriptor is watched.
class TZoneChain {
public:
    explicit TZoneChain(QByteArray Path);
    ~TZoneChain();
    TZoneChain(const TZoneChain&) = delete;
    TZoneChain& operator=(const TZoneChain&) = delete;

    /// Opens the inotify descriptor if it is not open; false when there is none to be had.
    bool Open();
    /// Closes the descriptor and forgets every watch.
    void Close();
    /// The non-blocking inotify descriptor, -1 when closed.
    int Fd() const { return Fd_; }

    /// Watches the chain as it stands now. Watches the chain still holds are kept, new ones
    /// are added before the old ones go. True when every watch of the chain was set; false
    /// when one could not be (no watches left, a folder of the chain missing, the descriptor
    /// closed), and the zone is then to be read at every reading.
    bool Arm();

    /// Reads every pending event without blocking and notes what they change. True when the
    /// chain must be armed anew.
    bool Drain();

    /// Whether an event since the last call said the zone is to be read again; clears it.
    bool TakeChanged();

private:
    struct TWatch {
        int Wd;
        QByteArray Folder;
        QByteArray Name; // the entry watched in Folder; empty for the zone file itself
    };

    bool AddWatch(std::vector<TWatch>& Into, const QByteArray& Path, unsigned Mask, const QByteArray& Folder,
                  const QByteArray& Name);
    bool IsCurrent(int Wd) const;
    void Classify(unsigned Mask, int Wd, const QByteArray& Name, bool& Rearm);

    QByteArray Path_;
    int Fd_ = -1;
    std::vector<TWatch> Watches_;
    bool Changed_ = false;
};
