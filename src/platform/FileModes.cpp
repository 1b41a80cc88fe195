#include "platform/FileModes.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace talvis::filemodes {

// One mask for the whole process rather than a mode at each place that
// creates a file: the places are many (the table layer, the archiver and its
// temporary files, Qt's save files, the export) and a place added later is
// covered too.
void restrictNewFilesToOwner() { ::umask(S_IRWXG | S_IRWXO); }

} // namespace talvis::filemodes
