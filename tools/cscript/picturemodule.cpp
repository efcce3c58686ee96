/*
 * Exports, under C linkage, one static table whose picture reader is CoverPicture::read.
 */
#include "tools/cscript/hostmodules.h"

#include "tools/cscript/coverpicture.h"

extern "C" Q_DECL_EXPORT const PictureModule *cscriptPictureModule()
{
    static const PictureModule module { &CoverPicture::read };
    return &module;
}
