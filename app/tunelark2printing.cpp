// CD labels and CD case inserts for the selected albums or playlists.

#include "app/tunelark2.h"

void Tunelark2::menuActionsPrintCdLabel()
{
}

void Tunelark2::menuActionsPrintCdInsert()
{
}
