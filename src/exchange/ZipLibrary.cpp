/*
 * Opens the archive library at run time and hands out its functions as one table of typed
 * pointers. The first load() call runs loadLibrary(), which opens the library and has resolve()
 * fill the table entry by entry. The outcome, table or error text, stays in a static that later
 * calls read. One missing function withholds the whole table, so a caller that got a pointer need
 * not test its members.
 */
#include "exchange/ZipLibrary.h"

#include <dlfcn.h>

namespace talvis::exchange {

namespace {

// While error is set, some or all pointers in library are null.
struct Loaded {
    ZipLibrary library{};
    QString error; // empty when loaded
};

template <typename F>
bool resolve(void *handle, const char *name, F &pointer, QString &error)
{
    // F is deduced from the member, so the pointer gets the type zip.h declares; dlsym itself
    // checks only the name.
    pointer = reinterpret_cast<F>(::dlsym(handle, name));
    // The first missing name wins: with zip_fread and zip_fclose both absent, the text names
    // zip_fread.
    if (!pointer && error.isEmpty())
        error = QStringLiteral("в библиотеке %1 нет функции %2")
                    .arg(QLatin1String(TALVIS_LIBZIP_SONAME), QLatin1String(name));
    return pointer != nullptr;
}

Loaded loadLibrary()
{
    Loaded loaded;
    // Never unloaded: the process keeps it as if it were linked.
    void *handle = ::dlopen(TALVIS_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.error =
            QStringLiteral("не загружается библиотека архиватора: %1").arg(QString::fromLocal8Bit(::dlerror()));
        return loaded;
    }
    ZipLibrary &z = loaded.library;
    QString &e = loaded.error;
    // The results are ignored because e gathers the failure, and load() judges by it.
    resolve(handle, "zip_open", z.open, e);
    resolve(handle, "zip_close", z.close, e);
    resolve(handle, "zip_discard", z.discard, e);
    resolve(handle, "zip_get_error", z.getError, e);
    resolve(handle, "zip_get_num_entries", z.getNumEntries, e);
    resolve(handle, "zip_get_name", z.getName, e);
    resolve(handle, "zip_fopen_index", z.fopenIndex, e);
    resolve(handle, "zip_fread", z.fread, e);
    resolve(handle, "zip_fclose", z.fclose, e);
    resolve(handle, "zip_file_get_error", z.fileGetError, e);
    resolve(handle, "zip_file_add", z.fileAdd, e);
    resolve(handle, "zip_set_file_compression", z.setFileCompression, e);
    resolve(handle, "zip_source_file", z.sourceFile, e);
    resolve(handle, "zip_source_free", z.sourceFree, e);
    resolve(handle, "zip_error_init_with_code", z.errorInitWithCode, e);
    resolve(handle, "zip_error_fini", z.errorFini, e);
    resolve(handle, "zip_error_code_zip", z.errorCodeZip, e);
    resolve(handle, "zip_error_code_system", z.errorCodeSystem, e);
    resolve(handle, "zip_error_system_type", z.errorSystemType, e);
    resolve(handle, "zip_error_strerror", z.errorStrerror, e);
    return loaded;
}

} // namespace

const ZipLibrary *ZipLibrary::load(QString *error)
{
    // Initialised once even if threads arrive together. A failure is kept too, so a library
    // installed later is found only after a restart.
    static const Loaded loaded = loadLibrary();
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.library;
}

} // namespace talvis::exchange
