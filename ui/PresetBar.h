#pragma once

#include "dsp/common/LifetimeToken.h"
#include "processor/PresetManager.h"
#include "ui/DescribedButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace amp_ui
{

// The preset bar in the header: previous and next, and the current preset's name (marked "*"
// once the sound has been changed since it was loaded), which opens the menu of factory and
// user presets with Save, Save As..., Rename..., Delete and the user's preset folder.
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (PresetManager& presetManager);
    ~PresetBar() override;

    void resized() override;

    // Shows the current name and mark; the window's timer calls it.
    void refresh();

    // The text on the name button: the name, " *" when changed, a placeholder before any preset.
    juce::String displayedName() const;

    // Steps through the factory presets, then the readable user presets, wrapping round.
    void step (int direction);

    juce::PopupMenu createMenu();

    // Saves over the current user preset; with none, asks for a name as Save As... does.
    void save();
    void askToSaveAs();

    // The name dialog while it is open (Save As..., Rename...), else null. It opens with the
    // name selected and the keyboard focus in it, so typing replaces the name at once; a name
    // the presets refuse opens it again, saying why.
    juce::AlertWindow* getNameDialog() const noexcept { return nameDialog.get(); }

private:
    enum MenuId
    {
        saveItem = 1,
        saveAsItem,
        renameItem,
        deleteItem,
        openFolderItem,
        firstFactory = 1000,
        firstUser = 2000
    };

    void showMenu();
    void menuChosen (int result);
    // What a name is used for; nothing when it has asked something further itself.
    using UseName = std::function<std::optional<UserPresetStore::Result> (const juce::String&)>;
    void askForName (const juce::String& title, const juce::String& initialName, const juce::String& refusal, UseName use);
    std::optional<UserPresetStore::Result> saveAs (const juce::String& name);
    void rename (const juce::String& oldName);
    void report (const UserPresetStore::Result& result);

    PresetManager& presets;
    std::vector<UserPresetStore::Entry> listedUserPresets;
    DescribedButton previousButton { "<" };
    DescribedButton nameButton;
    DescribedButton nextButton { ">" };
    std::unique_ptr<juce::AlertWindow> nameDialog;
    // The menus and dialogs answer after the bar may have gone.
    amp_dsp::LifetimeToken lifetime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

} // namespace amp_ui
