#pragma once
// The sign of life of a running quendal on an SQLite database: a thread of its own renews the time stamp of the
// run's row in v5_aktuellebenutzer every minute, over a connection of its own, whatever the window is doing. The
// updater no longer counts a row whose time stamp is some minutes old: its program crashed or its computer went off.
#include <QString>
#include <QThread>

class Lebenszeichen : public QThread {
    Q_OBJECT
public:
    // fromConnection: the open connection whose database the thread writes; sitzung: the run's name (its row).
    Lebenszeichen(const QString &fromConnection, const QString &sitzung, QObject *parent = nullptr);
    ~Lebenszeichen() override;

    static inline int intervalMs = 60000;
    // After a write that failed (the file held by another program past the wait): the next try.
    static inline int retryMs = 5000;

    void stop();

protected:
    void run() override;

private:
    bool sleep(int ms);

    QString m_from;
    QString m_sitzung;
};
