/*
 * Shows the current preset's name between two step buttons and turns clicks and menu choices into
 * calls on the PresetManager. createMenu numbers the entries and menuChosen decodes them, sharing
 * listedUserPresets as the list the numbers point into. Saving under a new name and renaming both
 * go through askForName, which opens again while a name is refused as invalid. Menus and dialogs
 * answer later, so their callbacks check that the bar still exists before touching it. Finished
 * operations end in refresh, which brings the shown name up to date.
 */
#include "ui/PresetBar.h"

#include "ui/EditorShortcuts.h"

namespace amp_ui
{
namespace
{
constexpr int stepButtonWidth = 24;
constexpr int gap = 3;

void showMessage (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace

PresetBar::PresetBar (PresetManager& presetManager)
    : presets (presetManager)
{
    previousButton.setTitle ("Previous preset");
    nextButton.setTitle ("Next preset");
    nameButton.setTitle ("Presets");
    previousButton.setTooltip ("Previous preset (" + editor_shortcuts::keyText (EditorCommand::previousPreset) + ")");
    nextButton.setTooltip ("Next preset (" + editor_shortcuts::keyText (EditorCommand::nextPreset) + ")");
    nameButton.setTooltip ("Presets: choose, save, rename, delete");

    // Each button gets a function instead of fixed text, so it reads the current name at the time
    // it is called.
    for (auto* button : { &previousButton, &nameButton, &nextButton })
        button->setValueText ([this] { return displayedName(); });

    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    nameButton.onClick = [this] { showMenu(); };

    for (auto* button : { &previousButton, &nameButton, &nextButton })
        addAndMakeVisible (button);

    refresh();
}

PresetBar::~PresetBar()
{
    // Ended before the members are destroyed, so a menu or dialog callback that arrives later
    // finds the bar gone and does nothing.
    lifetime.end();
}

void PresetBar::resized()
{
    auto area = getLocalBounds();
    // The side buttons are cut off first and the name takes the middle. A bar 200 pixels wide
    // leaves 200 - 48 = 152, less a gap of 3 on each side, so 146.
    previousButton.setBounds (area.removeFromLeft (stepButtonWidth));
    nextButton.setBounds (area.removeFromRight (stepButtonWidth));
    nameButton.setBounds (area.reduced (gap, 0));
}

juce::String PresetBar::displayedName() const
{
    const auto name = presets.getCurrentName();

    if (name.isEmpty())
        return "(no preset)";

    // A preset named Lead shows as "Lead *" once it has been changed since loading.
    return presets.isChangedSinceLoaded() ? name + " *" : name;
}

void PresetBar::refresh()
{
    // The text is compared first, so refresh can follow any action without touching a button that
    // is already right.
    if (const auto text = displayedName(); nameButton.getButtonText() != text)
        nameButton.setButtonText (text);
}

void PresetBar::step (int direction)
{
    // Factory presets first, then the readable user presets, as the menu and MIDI list them.
    presets.stepInOrder (direction);
    refresh();
}

juce::PopupMenu PresetBar::createMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Factory");

    for (int index = 0; index < presets.getNumFactoryPresets(); ++index)
        menu.addItem (firstFactory + index, presets.getFactoryPreset (index).preset.getName(), true,
                      presets.getCurrentProgram() == index);

    // Kept as a member because the menu ids are positions in this very list. Reading the store
    // again in menuChosen could match an id to a different preset if files had changed meanwhile.
    listedUserPresets = presets.getUserPresets().list();
    menu.addSectionHeader ("User");

    if (listedUserPresets.empty())
        menu.addItem (-1, "(none saved yet)", false);

    for (size_t i = 0; i < listedUserPresets.size(); ++i)
    {
        const auto& entry = listedUserPresets[i];
        // The name alone is not enough: a factory preset of the same name may be the current one.
        const auto isCurrent = presets.isCurrentUserPreset() && presets.getCurrentName() == entry.name;
        // An unreadable preset stays visible but cannot be chosen.
        menu.addItem (firstUser + static_cast<int> (i), entry.preset ? entry.name : entry.name + " (unreadable)",
                      entry.preset.has_value(), isCurrent);
    }

    // Save, Rename and Delete need a current user preset that the store still contains. Save As
    // has no such condition.
    const auto userCurrent = presets.isCurrentUserPreset() && presets.getUserPresets().contains (presets.getCurrentName());
    menu.addSeparator();
    menu.addItem (saveItem, "Save", userCurrent);
    menu.addItem (saveAsItem, "Save As...");
    menu.addItem (renameItem, "Rename...", userCurrent);
    menu.addItem (deleteItem, "Delete", userCurrent);
    menu.addSeparator();
    menu.addItem (openFolderItem, "Open Preset Folder");
    return menu;
}

void PresetBar::showMenu()
{
    // The call returns before anything is chosen, so the result arrives through the callback, with
    // 0 for a dismissed menu.
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                                [this, bar = lifetime.watch()] (int result)
                                {
                                    if (bar.alive())
                                        menuChosen (result);
                                });
}

void PresetBar::menuChosen (int result)
{
    // The ranges are tested from the top down, which relies on firstUser lying above the factory
    // ids and the single commands lying below firstFactory. A result of firstUser + 2 means the
    // third listed user preset. A dismissed menu matches no branch and only reaches the refresh at
    // the end.
    if (result >= firstUser)
    {
        const auto index = static_cast<size_t> (result - firstUser);

        // The preset was readable when the menu was built, but its file may have changed since, so
        // a failed selection is still reported.
        if (index < listedUserPresets.size() && ! presets.selectUserPreset (listedUserPresets[index].name))
            showMessage ("Preset", "\"" + listedUserPresets[index].name + "\" cannot be read; nothing was changed.");
    }
    else if (result >= firstFactory)
    {
        presets.selectFactoryPreset (result - firstFactory);
    }
    else if (result == saveItem)
    {
        report (presets.saveCurrentUserPreset());
    }
    else if (result == saveAsItem)
    {
        askToSaveAs();
    }
    else if (result == renameItem)
    {
        rename (presets.getCurrentName());
    }
    else if (result == deleteItem)
    {
        // The name is fixed before asking, so the preset deleted is the one named in the question
        // even if another becomes current meanwhile.
        const auto name = presets.getCurrentName();
        // With a callback given, the box returns at once. The refresh at the end of this method
        // therefore runs before the answer, and report refreshes again after a deletion.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Delete Preset",
                                            "Delete the preset \"" + name + "\"?", "Delete", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create (
                                                [this, name, bar = lifetime.watch()] (int chosen)
                                                {
                                                    if (bar.alive() && chosen == 1)
                                                        report (presets.deleteUserPreset (name));
                                                }));
    }
    else if (result == openFolderItem)
    {
        const auto folder = presets.getUserPresets().getFolder();

        // A folder that does not exist yet is created first; if that fails, there is nothing to
        // open and a message is shown.
        if (! folder.isDirectory() && ! folder.createDirectory())
            showMessage ("Preset Folder", folder.getFullPathName() + " cannot be created.");
        else
            folder.startAsProcess();
    }

    refresh();
}

void PresetBar::save()
{
    // The same condition that enables Save in the menu. Anything else, such as a factory preset,
    // has no user file to write to and asks for a name.
    if (presets.isCurrentUserPreset() && presets.getUserPresets().contains (presets.getCurrentName()))
        report (presets.saveCurrentUserPreset());
    else
        askToSaveAs();
}

void PresetBar::askToSaveAs()
{
    // The action may return no result, which tells askForName that saveAs has opened a question of
    // its own.
    askForName ("Save Preset As", presets.getCurrentName(), {}, [this] (const juce::String& name) { return saveAs (name); });
}

void PresetBar::rename (const juce::String& oldName)
{
    // The old name is captured when the dialog opens, so the rename applies to that preset
    // whatever is current by the time of the answer.
    askForName ("Rename Preset", oldName, {},
                [this, oldName] (const juce::String& name)
                { return std::optional<UserPresetStore::Result> (presets.renameUserPreset (oldName, name)); });
}

// Opens the dialog and passes the entered name to use. The refusal is empty the first time and
// holds the reason when the dialog opens again. An empty optional from use means that nothing is
// left to report here.
void PresetBar::askForName (const juce::String& title, const juce::String& initialName, const juce::String& refusal, UseName use)
{
    // The bar owns the dialog through nameDialog; entering the modal state does not hand it over.
    nameDialog = std::make_unique<juce::AlertWindow> (title, "Name:", juce::MessageBoxIconType::NoIcon, this);

    if (refusal.isNotEmpty())
        nameDialog->addTextBlock (refusal);

    nameDialog->addTextEditor ("name", initialName);
    nameDialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    nameDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    nameDialog->enterModalState (true, juce::ModalCallbackFunction::create (
                                           [this, title, use, bar = lifetime.watch()] (int chosen)
                                           {
                                               // Must come first, since nameDialog is itself a
                                               // member of the bar.
                                               if (! bar.alive())
                                                   return;

                                               // The text is read before the dialog is destroyed.
                                               // The dialog is gone before use runs, so a repeated
                                               // askForName or another message does not open on top
                                               // of it.
                                               const auto name = nameDialog->getTextEditorContents ("name");
                                               nameDialog.reset();

                                               if (chosen != 1)
                                                   return;

                                               const auto result = use (name);

                                               // A name refused for what it is: the dialog again, saying why.
                                               if (result && result->outcome == UserPresetStore::Outcome::invalidName)
                                                   askForName (title, name, result->message, use);
                                               else if (result)
                                                   report (*result);
                                           }));

    // Done after the dialog is on screen, because a component that is not showing cannot take the
    // focus. Selecting the whole name lets typing replace it.
    if (auto* nameEditor = nameDialog->getTextEditor ("name"))
    {
        nameEditor->grabKeyboardFocus();
        nameEditor->selectAll();
    }
}

std::optional<UserPresetStore::Result> PresetBar::saveAs (const juce::String& name)
{
    // The first attempt does not ask for replacement, so a name already in use comes back as
    // alreadyExists.
    const auto result = presets.saveAsUserPreset (name);

    // Success and other failures go straight back to askForName, which reports them or, for an
    // invalid name, asks again.
    if (result.outcome != UserPresetStore::Outcome::alreadyExists)
        return result;

    // Never over an existing file without asking.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace Preset",
                                        "A preset named \"" + name + "\" already exists. Replace it?", "Replace", "Cancel",
                                        nullptr,
                                        juce::ModalCallbackFunction::create (
                                            [this, name, bar = lifetime.watch()] (int chosen)
                                            {
                                                // Only a confirmed answer saves again with
                                                // replacement allowed; Cancel leaves the existing
                                                // preset as it was.
                                                if (bar.alive() && chosen == 1)
                                                    report (presets.saveAsUserPreset (name, UserPresetStore::IfTaken::replace));
                                            }));
    // The question is still open at this point, so there is no outcome yet and the callback above
    // reports it.
    return std::nullopt;
}

void PresetBar::report (const UserPresetStore::Result& result)
{
    // Success is silent; only a failed result shows its message. The name is refreshed either way.
    if (! result)
        showMessage ("Preset", result.message);

    refresh();
}

} // namespace amp_ui
