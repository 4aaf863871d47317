#pragma once

#include <juce_core/juce_core.h>

/** The user's Trash in the freedesktop.org layout that desktop file managers share: an item
    moves into a Trash folder's "files" folder, and "info/NAME.trashinfo" records where
    it came from ("Path") and when ("DeletionDate"), so the desktop's file manager can
    show it and put it back. */
namespace rmx::Trash
{
    /** The home Trash: $XDG_DATA_HOME/Trash (an absolute XDG_DATA_HOME only), else
        ~/.local/share/Trash. Any thread. */
    juce::File homeTrash();

    /** Moves a file, folder or symbolic link (the link itself) into the Trash: the home
        Trash when the item lies on the home Trash's volume, else the volume's own Trash
        ($topdir/.Trash/$uid when the administrator made $topdir/.Trash, else
        $topdir/.Trash-$uid). The item is renamed, never copied, and nothing is ever
        deleted or replaced: where no Trash can be made or the rename fails, the item
        stays where it was and `reason` holds why. A name already in the Trash gets
        " 2", " 3", ... before its extension. `trashedAs` receives the item's new place.
        Any thread; two movers never pick the same name (the info file is made exclusively).
        `recordedPlace`, when given, is the place written as the item's origin instead of
        its present one, and gives the item its name in the Trash (for an item that was
        put aside under a temporary name first). */
    bool moveToTrash (const juce::File& item, juce::String& reason, juce::File* trashedAs = nullptr,
                      const juce::File& recordedPlace = {});
}
