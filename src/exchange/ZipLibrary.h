#pragma once

#include <QString>

#include <zip.h>

namespace talvis::exchange {

// libzip, loaded by its soname the first time an archive is written or
// read. Only the backups and the restore use it; linked, every start of the
// program and of talvis-tool would load and relocate it and libcrypto with
// it, about half of the instructions of the tool's bare start.
struct ZipLibrary {
    decltype(&::zip_open) open;
    decltype(&::zip_close) close;
    decltype(&::zip_discard) discard;
    decltype(&::zip_get_error) getError;
    decltype(&::zip_get_num_entries) getNumEntries;
    decltype(&::zip_get_name) getName;
    decltype(&::zip_fopen_index) fopenIndex;
    decltype(&::zip_fread) fread;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_file_get_error) fileGetError;
    decltype(&::zip_file_add) fileAdd;
    decltype(&::zip_set_file_compression) setFileCompression;
    decltype(&::zip_source_file) sourceFile;
    decltype(&::zip_source_free) sourceFree;
    decltype(&::zip_error_init_with_code) errorInitWithCode;
    decltype(&::zip_error_fini) errorFini;
    decltype(&::zip_error_code_zip) errorCodeZip;
    decltype(&::zip_error_code_system) errorCodeSystem;
    decltype(&::zip_error_system_type) errorSystemType;
    decltype(&::zip_error_strerror) errorStrerror;

    // The library, loaded at the first call and kept; nullptr when it
    // cannot be loaded, with the reason in *error.
    static const ZipLibrary *load(QString *error);
};

} // namespace talvis::exchange
