/*
 * Builds the song information dialog from its designer form alone.
 */
#include "ui/metainfo.h"

MetaInfo::MetaInfo()
    : QDialog(nullptr)
{
    ui.setupUi(this);
}

MetaInfo::~MetaInfo() = default;
