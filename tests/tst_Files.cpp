// The program's own file handling where the history's and the settings' tests do not reach it:
// what an open says in the caller's words or the system's, and reading from a file's end.

#include "platform/Failure.h"
#include "platform/files/LookupHoldFile.h"
#include "platform/files/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString callersWords(mode_t type)
{
    return S_ISDIR(type) ? QStringLiteral("caller: a folder") : QStringLiteral("caller: not a file");
}

} // namespace

class tst_Files : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void opensNothingButARegularFile_data();
    void opensNothingButARegularFile();
    void readsFromTheEnd_data();
    void readsFromTheEnd();
    void lookupHoldKeepsOnlyItsOwnLine_data();
    void lookupHoldKeepsOnlyItsOwnLine();

private:
    std::unique_ptr<QTemporaryDir> mDir;
    QString mPath;
};

void tst_Files::init()
{
    mDir = std::make_unique<QTemporaryDir>();
    mPath = mDir->filePath(QStringLiteral("file"));
}

void tst_Files::opensNothingButARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("follow"); // else O_NOFOLLOW
    QTest::addColumn<bool>("inCallersWords");
    QTest::addColumn<QString>("said"); // empty: it is opened
    QTest::newRow("a folder, in the caller's words") << "folder" << true << true << "caller: a folder";
    QTest::newRow("a pipe, in the caller's words") << "pipe" << true << true << "caller: not a file";
    QTest::newRow("a link to a file, followed") << "link" << true << true << "";
    QTest::newRow("a loop of links, followed") << "loop" << true << false << failures::systemError(ELOOP);
    QTest::newRow("a socket, named") << "socket" << false << false
                                     << "something other than a file is in its place";
    QTest::newRow("a socket, in the system's words")
        << "socket" << true << true << failures::systemError(ENXIO);
}

// Nothing at the path makes the open wait, and what it says is the caller's words, the module's
// or the system's, as asked.
void tst_Files::opensNothingButARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, follow);
    QFETCH(bool, inCallersWords);
    QFETCH(QString, said);
    const QByteArray path = QFile::encodeName(mPath);
    if (kind == "folder") {
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == "link") {
        QFile target(mDir->filePath(QStringLiteral("target")));
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("target") == 6);
        QVERIFY(QFile::link(target.fileName(), mPath));
    } else if (kind == "loop") {
        QVERIFY(QFile::link(mPath, mPath));
    } else {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    const int flags = O_RDONLY | (follow ? 0 : O_NOFOLLOW);
    QString failed;
    try {
        const std::optional<RegularFile> file =
            inCallersWords ? RegularFile::open(mPath, flags, callersWords) : RegularFile::open(mPath, flags);
        QVERIFY(file);
        QCOMPARE(file->read(0, 100), QByteArray("target"));
    } catch (const Failure& failure) {
        QCOMPARE(failure.number, failures::kPathFileAccess);
        failed = failure.description;
    }
    QCOMPARE(failed, said);
}

void tst_Files::readsFromTheEnd_data()
{
    QTest::addColumn<qint64>("most");
    QTest::addColumn<QByteArray>("lines"); // joined by blanks
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QByteArray>("read"); // up to the most bytes from there
    QTest::newRow("the whole file") << qint64(100) << QByteArray("one two") << qint64(0)
                                    << QByteArray("one\ntwo\nthr");
    QTest::newRow("cut inside a line, read to the end")
        << qint64(9) << QByteArray("two") << qint64(9) << QByteArray("hr");
    QTest::newRow("no whole line, read up to the most")
        << qint64(3) << QByteArray() << qint64(4) << QByteArray("two");
}

// The history reads its lines from the end of a file that writers append to: text after the
// last line break is still being written, and a line cut at the front is not one.
void tst_Files::readsFromTheEnd()
{
    QFETCH(qint64, most);
    QFETCH(QByteArray, lines);
    QFETCH(qint64, from);
    QFETCH(QByteArray, read);
    QFile write(mPath);
    QVERIFY(write.open(QIODevice::WriteOnly) && write.write("one\ntwo\nthr") == 11);
    write.close();
    const std::optional<RegularFile> file = RegularFile::open(mPath, O_RDONLY);
    QVERIFY(file);
    QCOMPARE(file->wholeLines(most).join(' '), lines);
    QCOMPARE(file->read(from, most), read);
}

void tst_Files::lookupHoldKeepsOnlyItsOwnLine_data()
{
    QTest::addColumn<QString>("before"); // what is at the path first: "", a text, "folder" or "link"
    QTest::addColumn<bool>("kept");      // the hold is read back
    QTest::newRow("nothing there, nor its folder") << "" << true;
    QTest::newRow("another URL's hold") << "other" << true;
    QTest::newRow("garbage") << "\x01\xff 2026-12-08T12:00:00Z x" << true;
    QTest::newRow("a link: replaced, not followed") << "link" << true;
    QTest::newRow("a folder in its place") << "folder" << false;
}

// A hold is read back for its own URL alone; whatever else is found holds nothing, and nothing
// found makes it throw.
void tst_Files::lookupHoldKeepsOnlyItsOwnLine()
{
    QFETCH(QString, before);
    QFETCH(bool, kept);
    const QString path = mDir->filePath(QStringLiteral("state/lookup-hold"));
    const QUrl url(QStringLiteral("https://me:secret@lookup.example/ip"));
    const QDateTime until(QDate(2026, 12, 8), QTime(12, 2), Qt::UTC);
    const QString target = mDir->filePath(QStringLiteral("target"));
    LookupHoldFile hold(path);
    if (!before.isEmpty()) {
        QVERIFY(QDir().mkpath(mDir->filePath(QStringLiteral("state"))));
        if (before == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (before == QLatin1String("link")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("target") == 6);
            file.close();
            QVERIFY(QFile::link(target, path));
        } else if (before == QLatin1String("other")) {
            LookupHoldFile(path).hold(QUrl(QStringLiteral("https://other.example/")), until);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before.toLatin1()) > 0);
        }
    }
    QCOMPARE(hold.until(url), QDateTime());
    hold.hold(url, until);
    QCOMPARE(hold.until(url), kept ? until : QDateTime());
    QCOMPARE(hold.until(QUrl(QStringLiteral("https://lookup.example/ip"))), QDateTime());
    QFile written(path);
    QVERIFY(!written.open(QIODevice::ReadOnly) || !written.readAll().contains("secret"));
    if (before == QLatin1String("link")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("target"));
    }
}

QTEST_GUILESS_MAIN(tst_Files)
#include "tst_Files.moc"
