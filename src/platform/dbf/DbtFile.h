#pragma once

#include "platform/Status.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

// The dBASE IV/7 memo file (.dbt): block 0 is the header (next free block,
// table name, block length); a memo starts a run of blocks with FF FF 08 00
// and a length that counts the 8-byte block header. The memo file of a
// dBASE III table has 512-byte blocks without a header: the text runs on
// until 0x1A 0x1A. Both are read; each table gets memos in its own kind.
namespace talvis::dbf {

class DbtFile {
public:
    static constexpr int kBlockSize = 512;

    // A new file holding only its header block.
    static QByteArray emptyFile(const QString &tableName);

    // Opens an existing memo file; readOnly files are never written.
    static Result<std::unique_ptr<DbtFile>> open(const QString &path, bool readOnly);
    // A memo store in memory (tables without a file).
    static std::unique_ptr<DbtFile> inMemory();

    // Memos of a dBASE III table (version 0x83): its own tools read no other kind.
    void useDbase3Blocks();
    bool writesDbase3Blocks() const { return dbase3_; }

    bool reopenWritable(QString *error);
    quint32 blockCount() const { return nextBlock_; }
    int blockSize() const { return blockSize_; }

    // Checks the block a record points to: inside the file, signed, and its
    // length within the file. An empty text when all is well, else the fault.
    // Between beginChecks() and endChecks(), with no writes in between,
    // checks in ascending block order read the file ahead in large pieces.
    QString checkBlock(quint32 block);
    void beginChecks();
    void endChecks();

    // The memo text bytes (Windows-1251); empty when the block is unreadable.
    QByteArray read(quint32 block);
    // Writes the memo, in place of oldBlock when it fits there, else at the
    // end; dBASE III memos always at the end, as dBASE III does, so the old
    // text stays whole until the record points elsewhere. Returns the block
    // number (0 for an empty memo: no memo).
    Result<quint32> write(const QByteArray &bytes, quint32 oldBlock);
    Status sync();
    // While held, memos added at the end are kept back, with the header's
    // next free block, until writeHeader(): a table writing its records in
    // blocks writes them once a block, before the block's records (which
    // point at the memos) are counted. Only as many are kept back as fit in
    // disk space set aside beforehand, so a full disk is still met at the
    // memo that does not fit; where none can be set aside each memo is
    // written at once. A header that lags after a crash only leaves memo
    // blocks no counted record uses (the next free block is taken from the
    // file's size). Memos kept back read as written.
    void holdHeader(bool held) { headerHeld_ = held; }
    Status writeHeader();

private:
    DbtFile() = default;
    bool readAt(qint64 offset, char *dst, qint64 size);
    // An empty text, or the message for the failed write.
    QString writeAt(qint64 offset, QByteArrayView bytes);
    int blocksFor(qint64 memoBytes) const;
    qint64 fileSize();
    Result<quint32> writeDbase3(const QByteArray &bytes);
    Status appendRun(const QByteArray &blocks, quint32 *block);

    std::unique_ptr<QIODevice> device_;
    QString path_;
    int blockSize_ = kBlockSize;
    bool dbase3_ = false;
    quint32 nextBlock_ = 1;
    qint64 size_ = -1; // cached: the file only grows through this object
    QByteArray ahead_; // read-ahead for checkBlock(), from aheadOffset_
    qint64 aheadOffset_ = 0;
    bool readingAhead_ = false;
    // Appends the memos kept back when held and there is room set aside.
    bool keepBack(quint32 block, const QByteArray &data);
    Status writeKeptBack();

    bool headerHeld_ = false;
    bool headerBehind_ = false; // nextBlock_ not yet in the header
    QByteArray keptBack_;       // memos not yet written, from block keptFrom_ on
    quint32 keptFrom_ = 0;
    qint64 roomUntil_ = 0; // disk space set aside up to this offset
    QString lostMemos_;    // why memos kept back were lost, until writeHeader() says so
};

} // namespace talvis::dbf
