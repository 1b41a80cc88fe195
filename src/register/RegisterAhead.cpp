/*
 * Passes on the hold from dbf::openAhead(), using the same table definition openAppTables() opens
 * dbPeople with.
 */
#include "register/RegisterAhead.h"

#include "platform/dbf/OpenAhead.h"
#include "register/Tables.h"

namespace talvis {

std::shared_ptr<const void> openRegisterAhead(const QString &dataFolder)
{
    return dbf::openAhead(dataFolder, tables::peopleDef());
}

} // namespace talvis
