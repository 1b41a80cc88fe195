/*
 * Keeps memo texts in runs of fixed-size blocks on a file or an in-memory buffer and identifies
 * each by its first block number. New memos go to nextBlock_; a signed memo may instead be
 * rewritten where it stands. While the header is held, appended memos can wait in keptBack_, and
 * nextBlock_ and size_ already count them, so readAt has to serve them from memory or write them
 * out first. writeHeader puts the waiting memos on disk before the block number that covers them,
 * and sync adds an fsync after that.
 */
#include "platform/dbf/DbtFile.h"

#include "platform/FileCommit.h"
#include "platform/SystemError.h"

#include <QBuffer>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace talvis::dbf {

namespace {
// Tells a signed memo from bare dBASE III text; checking, reading and rewriting all branch on
// these four bytes.
const char kSignature[4] = {char(0xFF), char(0xFF), 0x08, 0x00};
// Signature plus a four-byte length that counts these 8 bytes too: a 5-byte text is stored with
// length 13.
constexpr int kBlockHeader = 8;
constexpr char kDbase3End = 0x1A;
} // namespace

QByteArray DbtFile::emptyFile(const QString &tableName)
{
    QByteArray bytes(kBlockSize, '\0');
    // Block 0 is the header itself, so the first free block is 1.
    qToLittleEndian<quint32>(1, bytes.data());
    const QByteArray name = tableName.toLatin1().left(8);
    std::memcpy(bytes.data() + 8, name.constData(), name.size());
    // open() reads the block size back from this offset.
    qToLittleEndian<quint16>(kBlockSize, bytes.data() + 20);
    return bytes;
}

// With no QFile behind device_, reads and writes take the seek paths, keepBack() declines, and
// sync() ends after the header.
std::unique_ptr<DbtFile> DbtFile::inMemory()
{
    std::unique_ptr<DbtFile> dbt(new DbtFile);
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(emptyFile(QString()));
    buffer->open(QIODevice::ReadWrite);
    dbt->device_ = std::move(buffer);
    return dbt;
}

Result<std::unique_ptr<DbtFile>> DbtFile::open(const QString &path, bool readOnly)
{
    const QString name = QFileInfo(path).fileName();
    auto file = std::make_unique<QFile>(path);
    // Writes go through the descriptor, past QFile; without Unbuffered, the reads that read()
    // makes through device_ could return old buffered bytes.
    if (!file->open(readOnly ? QIODevice::ReadOnly : (QIODevice::ReadWrite | QIODevice::Unbuffered)))
        return Status::failure(
            QStringLiteral("Не удалось открыть файл примечаний «%1»: %2").arg(name, file->errorString()));
    QByteArray head = file->read(kBlockSize);
    // The block size occupies bytes 20 and 21, so a shorter head cannot be decoded.
    if (head.size() < 24)
        return Status::failure(QStringLiteral("Файл примечаний «%1» повреждён: файл короче заголовка.").arg(name));
    std::unique_ptr<DbtFile> dbt(new DbtFile);
    dbt->path_ = path;
    dbt->blockSize_ = qFromLittleEndian<quint16>(head.constData() + 20);
    if (dbt->blockSize_ == 0)
        dbt->blockSize_ = kBlockSize; // dBASE III style header: fixed 512-byte blocks
    if (dbt->blockSize_ < 64)
        return Status::failure(
            QStringLiteral("Файл примечаний «%1» повреждён: неверная длина блока %2.").arg(name).arg(dbt->blockSize_));
    // A partial last block counts as used: 1300 bytes in 512-byte blocks give 3, so the next memo
    // starts at offset 1536.
    const quint32 blocksInFile = quint32((file->size() + dbt->blockSize_ - 1) / dbt->blockSize_);
    // New memos go after the last block the file holds. The header's next
    // block is not trusted: it may lag behind a crash during a memo write, and
    // a damaged one past the end would put memos gigabytes away or, counted
    // past 2^32 blocks, back onto the header.
    dbt->nextBlock_ = qMax<quint32>(blocksInFile, 1);
    dbt->device_ = std::move(file);
    return dbt;
}

// Changes what every block number means as an offset, so it must come before any memo is read or
// written.
void DbtFile::useDbase3Blocks()
{
    dbase3_ = true;
    // dBASE III knows no other block size, and neither do the readers of its files.
    blockSize_ = kBlockSize;
    // open() counted blocks with the size found in the header, which may differ from 512.
    nextBlock_ = qMax<quint32>(quint32((fileSize() + blockSize_ - 1) / blockSize_), 1);
}

bool DbtFile::reopenWritable(QString *error)
{
    auto *file = qobject_cast<QFile *>(device_.get());
    // ReadWrite includes the WriteOnly bit, so a file already open for writing passes here, as
    // does a memory store.
    if (!file || file->openMode() & QIODevice::WriteOnly)
        return true;
    file->close();
    if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("Не удалось открыть файл примечаний «%1» для записи: %2")
                         .arg(QFileInfo(path_).fileName(), file->errorString());
        // Back to reading, so the memos stay available after the refusal. The message is built
        // first because another open can replace errorString().
        file->open(QIODevice::ReadOnly);
        return false;
    }
    return true;
}

// Succeeds only when all size bytes were read. Memos kept back are not in the file yet, so a range
// touching them is either copied from memory or forces them out first.
bool DbtFile::readAt(qint64 offset, char *dst, qint64 size)
{
    if (!keptBack_.isEmpty()) {
        // With keptFrom_ 10 and 512-byte blocks the kept bytes start at 5120: a read ending there
        // goes to the file, one wholly inside is copied, and one straddling the edge writes them
        // out.
        const qint64 keptAt = qint64(keptFrom_) * blockSize_;
        if (offset >= keptAt && offset + size <= keptAt + keptBack_.size()) {
            std::memcpy(dst, keptBack_.constData() + (offset - keptAt), size_t(size));
            return true;
        }
        if (offset + size > keptAt && !writeKeptBack())
            return false;
    }
    // Straight from the file: no read-ahead buffer to refill for every small header.
    if (auto *file = qobject_cast<QFile *>(device_.get()); file && file->handle() >= 0)
        return ::pread(file->handle(), dst, size_t(size), offset) == size;
    return device_->seek(offset) && device_->read(dst, size) == size;
}

QString DbtFile::writeAt(qint64 offset, QByteArrayView bytes)
{
    auto failed = [this](const QString &reason) {
        return QStringLiteral("Не удалось записать файл примечаний «%1»: %2").arg(QFileInfo(path_).fileName(), reason);
    };
    auto *file = qobject_cast<QFile *>(device_.get());
    if (!file || file->handle() < 0) {
        // A write that stores fewer bytes than asked counts as failed.
        if (!device_->seek(offset) || device_->write(bytes.data(), bytes.size()) != bytes.size())
            return failed(device_->errorString());
        return QString();
    }
    // Unbuffered file: straight through its descriptor.
    if (const QString reason = writeAllAt(file->handle(), offset, bytes); !reason.isEmpty())
        return failed(reason);
    return QString();
}

// Appends raise size_ themselves, including for memos kept back, so checkBlock() accepts a block
// that is not on disk yet. A value of -1 means the device has to be asked.
qint64 DbtFile::fileSize()
{
    if (size_ < 0)
        size_ = device_->size();
    return size_;
}

// Rounds up with the block header included: at 512 bytes a block, 504 text bytes take one block
// and 505 take two.
int DbtFile::blocksFor(qint64 memoBytes) const { return int((memoBytes + kBlockHeader + blockSize_ - 1) / blockSize_); }

QString DbtFile::checkBlock(quint32 block)
{
    const qint64 size = fileSize();
    const qint64 offset = qint64(block) * blockSize_;
    // Block 0 is the file's header and can never be a memo.
    if (block == 0 || offset + kBlockHeader > size)
        return QStringLiteral("ссылка на блок %1 вне файла примечаний").arg(block);
    char single[kBlockHeader];
    const char *head = single;
    if (!readingAhead_) {
        if (!readAt(offset, single, kBlockHeader))
            return QStringLiteral("блок %1 не читается").arg(block);
    } else {
        // Refilled only when the block header is not wholly inside the window. The window starts
        // at the wanted block, so going backwards would reload up to 1 MiB per check.
        if (offset < aheadOffset_ || offset + kBlockHeader > aheadOffset_ + ahead_.size()) {
            constexpr qint64 kAhead = 1 << 20;
            ahead_.resize(qMin(kAhead, size - offset));
            aheadOffset_ = offset;
            if (!readAt(offset, ahead_.data(), ahead_.size())) {
                // An empty window makes the next check read again instead of using a half-filled
                // buffer.
                ahead_.clear();
                return QStringLiteral("блок %1 не читается").arg(block);
            }
        }
        head = ahead_.constData() + (offset - aheadOffset_);
    }
    if (std::memcmp(head, kSignature, 4) != 0)
        return QString(); // a dBASE III memo: text up to 0x1A, read as is
    const quint32 length = qFromLittleEndian<quint32>(head + 4);
    // A length of exactly 8 passes: it is a memo with no text, which read() returns as empty.
    if (length < kBlockHeader || offset + length > size)
        return QStringLiteral("длина примечания в блоке %1 выходит за файл").arg(block);
    return QString();
}

void DbtFile::beginChecks() { readingAhead_ = true; }

// Drops the window, so a later round of checks cannot see bytes from before a write.
void DbtFile::endChecks()
{
    readingAhead_ = false;
    ahead_ = QByteArray();
    aheadOffset_ = 0;
}

QByteArray DbtFile::read(quint32 block)
{
    const qint64 offset = qint64(block) * blockSize_;
    char head[kBlockHeader];
    if (block == 0 || !readAt(offset, head, kBlockHeader))
        return {};
    if (std::memcmp(head, kSignature, 4) != 0) {
        // dBASE III: text ends at 0x1A.
        QByteArray text;
        // readAt() may have used pread, which does not move the device's position. Text without an
        // end mark runs to the end of the file.
        device_->seek(offset);
        while (!device_->atEnd()) {
            const QByteArray chunk = device_->read(blockSize_);
            const qsizetype end = chunk.indexOf('\x1A');
            text += chunk.left(end < 0 ? chunk.size() : end);
            if (end >= 0)
                break;
        }
        return text;
    }
    const quint32 length = qFromLittleEndian<quint32>(head + 4);
    // Tested here too, since callers need not have run checkBlock(), and the length decides how
    // much is allocated.
    if (length <= kBlockHeader || offset + length > fileSize())
        return {};
    QByteArray text(length - kBlockHeader, Qt::Uninitialized);
    if (!readAt(offset + kBlockHeader, text.data(), text.size()))
        return {};
    return text;
}

Result<quint32> DbtFile::write(const QByteArray &bytes, quint32 oldBlock)
{
    // Block 0 stands for no memo; the old block is left as it was.
    if (bytes.isEmpty())
        return quint32(0);
    if (dbase3_)
        return writeDbase3(bytes);
    const int needed = blocksFor(bytes.size());
    quint32 block = 0;
    if (oldBlock != 0 && checkBlock(oldBlock).isEmpty()) {
        char head[kBlockHeader];
        if (readAt(qint64(oldBlock) * blockSize_, head, kBlockHeader) && std::memcmp(head, kSignature, 4) == 0) {
            const quint32 oldLength = qFromLittleEndian<quint32>(head + 4);
            // Room is judged by blocks, not bytes. An old 900-byte memo holds 2 blocks of 512, so
            // 1000 bytes fit in place, while 1100 need 3 and go to the end. checkBlock() has
            // ensured a length of at least 8, so the subtraction cannot wrap.
            if (blocksFor(oldLength - kBlockHeader) >= needed)
                block = oldBlock;
        }
    }
    const bool atEnd = block == 0;
    if (atEnd)
        block = nextBlock_;
    else if (Status s = writeKeptBack(); !s) // the old run may be among them
        return s;

    // An appended memo fills whole blocks, zero padded, so the next one starts on a block
    // boundary.
    QByteArray data(qint64(needed) * blockSize_, '\0');
    std::memcpy(data.data(), kSignature, 4);
    qToLittleEndian<quint32>(quint32(bytes.size() + kBlockHeader), data.data() + 4);
    std::memcpy(data.data() + kBlockHeader, bytes.constData(), bytes.size());
    if (!atEnd) // keep the rest of the old run as it was; only the used part changes
        data.truncate(bytes.size() + kBlockHeader);
    if (atEnd && headerHeld_ && keepBack(block, data)) {
        // Advanced as if written, so the next memo gets the block right after this one.
        nextBlock_ = block + needed;
        size_ = qMax(size_, qint64(nextBlock_) * blockSize_);
        headerBehind_ = true;
        return block;
    }
    // Memos still waiting lie before this block, so they go out first.
    if (Status s = writeKeptBack(); !s)
        return s;
    if (QString error = writeAt(qint64(block) * blockSize_, data); !error.isEmpty())
        return Status::failure(error);
    if (atEnd) {
        nextBlock_ = block + needed;
        size_ = qMax(size_, qint64(nextBlock_) * blockSize_);
        headerBehind_ = true;
        // Without a hold the header follows each appended memo at once, after the memo's own
        // bytes.
        if (!headerHeld_)
            if (Status s = writeHeader(); !s)
                return s;
    }
    return block;
}

Result<quint32> DbtFile::writeDbase3(const QByteArray &bytes)
{
    // The text ends at the first 0x1A: one inside it would cut it short.
    if (bytes.contains(kDbase3End))
        return Status::failure(QStringLiteral("Примечание нельзя записать в файл примечаний «%1»: в файле формата "
                                              "dBASE III символ с кодом 1A означает конец примечания.")
                                   .arg(QFileInfo(path_).fileName()));
    // Two end marks follow the text: 510 bytes still fit one block, 511 take two.
    const qint64 used = bytes.size() + 2;
    QByteArray data(((used + blockSize_ - 1) / blockSize_) * blockSize_, '\0');
    std::memcpy(data.data(), bytes.constData(), bytes.size());
    data[bytes.size()] = kDbase3End;
    data[bytes.size() + 1] = kDbase3End;
    quint32 block = 0;
    if (Status s = appendRun(data, &block); !s)
        return s;
    return block;
}

// Whole blocks after the last one in use, then the header's next free block.
Status DbtFile::appendRun(const QByteArray &blocks, quint32 *block)
{
    // blocks must be a whole number of blocks long, as its size is divided by blockSize_ below.
    if (Status s = writeKeptBack(); !s)
        return s;
    *block = nextBlock_;
    if (QString error = writeAt(qint64(nextBlock_) * blockSize_, blocks); !error.isEmpty())
        return Status::failure(error);
    // Moved only after the write succeeded; after a failure the same blocks are used again.
    nextBlock_ += quint32(blocks.size() / blockSize_);
    size_ = qMax(size_, qint64(nextBlock_) * blockSize_);
    headerBehind_ = true;
    return headerHeld_ ? Status::success() : writeHeader();
}

// Returns false when the caller has to write the memo itself: no real file, no space to set aside,
// or a failed write of the earlier memos.
bool DbtFile::keepBack(quint32 block, const QByteArray &data)
{
    auto *file = qobject_cast<QFile *>(device_.get());
    if (!file || file->handle() < 0)
        return false;
    constexpr qint64 kStretch = qint64(256) << 10;
    const qint64 at = qint64(block) * blockSize_;
    // A new stretch starts when the memo passes the reserved space or the buffer would exceed 256
    // KiB: with 200 KiB waiting, a 100 KiB memo first sends those out.
    if (at + data.size() > roomUntil_ || (!keptBack_.isEmpty() && keptBack_.size() + data.size() > kStretch)) {
        if (!writeKeptBack())
            return false;
        const qint64 length = qMax<qint64>(kStretch, data.size());
        // KEEP_SIZE reserves space without changing the file's length, from which open() derives
        // the next free block.
        if (::fallocate(file->handle(), FALLOC_FL_KEEP_SIZE, at, length) != 0) {
            roomUntil_ = 0;
            return false;
        }
        roomUntil_ = at + length;
    }
    // Only the first memo sets the start. Later ones follow without gaps, because write() passes
    // nextBlock_ and whole blocks, and readAt() relies on that.
    if (keptBack_.isEmpty()) {
        keptFrom_ = block;
        keptBack_.reserve(kStretch);
    }
    keptBack_.append(data);
    return true;
}

// A failed write forgets the memos kept back: the records pointing at them
// are not on disk either (their block is dropped with them).
Status DbtFile::writeKeptBack()
{
    if (keptBack_.isEmpty())
        return Status::success();
    const QString error = writeAt(qint64(keptFrom_) * blockSize_, keptBack_);
    // resize(0) keeps the reserved memory for the next stretch.
    keptBack_.resize(0);
    if (!error.isEmpty()) {
        // The lost memos' block numbers become free again, and size_, which had counted them, is
        // asked anew.
        nextBlock_ = keptFrom_;
        size_ = -1;
        roomUntil_ = 0;
        lostMemos_ = error; // the table's next block fails with it
        return Status::failure(error);
    }
    return Status::success();
}

Status DbtFile::writeHeader()
{
    const Status kept = writeKeptBack();
    // The loss may have happened earlier, inside a read for example, so it is reported here even
    // if nothing was waiting now. It is reported once; the header is left unwritten in that call.
    if (!lostMemos_.isEmpty()) {
        const QString error = lostMemos_;
        lostMemos_.clear();
        return kept ? Status::failure(error) : kept;
    }
    if (!headerBehind_)
        return Status::success();
    // Only the first four bytes change; the table name and block size stay as they are.
    char next[4];
    qToLittleEndian<quint32>(nextBlock_, next);
    if (QString error = writeAt(0, QByteArrayView(next, 4)); !error.isEmpty())
        return Status::failure(error);
    headerBehind_ = false;
    return Status::success();
}

Status DbtFile::sync()
{
    // The header goes first, so that the fsync covers the waiting memos and the block number
    // together.
    if (Status s = writeHeader(); !s)
        return s;
    auto *file = qobject_cast<QFile *>(device_.get());
    if (!file)
        return Status::success();
    if (!file->flush() || ::fsync(file->handle()) != 0)
        return Status::failure(QStringLiteral("Не удалось сохранить файл примечаний «%1» на диск: %2")
                                   .arg(QFileInfo(path_).fileName(), describeLastSystemError()));
    return Status::success();
}

} // namespace talvis::dbf
