#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ChromeTextButton.h"

#include <functional>
#include <memory>

class PresetManager;

// The header's preset controls: "<" and ">" step through the folder's presets
// around the current name, SAVE and "..." open the dialogs that save a preset and
// choose the folder. The controls are children of the owner, the editor.
class PresetRow
{
public:
    PresetRow (PresetManager& presets, juce::Component& owner);
    ~PresetRow();

    void addToOwner();
    void setBounds (juce::Rectangle<int> headerArea, int ownerWidth);
    void toFront();

    // The list read again, the label and the buttons as it and the name say.
    void refresh();

    // A host may restore a state, and with it a preset name, while the window is open.
    void refreshIfRenamed();

    // For a preset manager that is going away: the dialogs close, and the answer to
    // a message box still open does nothing.
    void detach();

    // Every message box goes through here, so a test can answer it. A row starts
    // with the shower that defaultMessageBoxes holds, JUCE's own alert window unless
    // a test program put another there.
    using MessageBoxShower = std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)>;
    static MessageBoxShower defaultMessageBoxes;
    MessageBoxShower showMessageBox = defaultMessageBoxes;

private:
    friend struct TalvexAudioProcessorEditorTestAccess;
    friend struct PresetRowTestAccess;

    juce::File saveDialogStartFile() const;
    void promptSave();
    void promptSetFolder();
    void saveFromDialogResult (const juce::File& result);
    void saveNamed (const juce::String& name);
    void setFolderFromDialogResult (const juce::File& result);

    static constexpr int maxLabelCharacters = 100;

    PresetManager& presets;
    juce::String shownName;
    juce::Component& owner;
    ChromeTextButton previousButton, nextButton, saveButton, folderButton;
    juce::Label nameLabel;
    std::unique_ptr<juce::FileChooser> saveChooser, folderChooser;
    bool detached = false;

    JUCE_DECLARE_NON_COPYABLE (PresetRow)
};
