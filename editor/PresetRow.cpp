#include "editor/PresetRow.h"
#include "editor/Palette.h"

#include "core/JuceCompat.h"
#include "core/presets/PresetManager.h"

using talvex::compat::FontOptions;
using talvex::compat::makeFont;

PresetRow::MessageBoxShower PresetRow::defaultMessageBoxes =
    [] (const juce::MessageBoxOptions& options, std::function<void (int)> onClose)
    { juce::AlertWindow::showAsync (options, std::move (onClose)); };

PresetRow::PresetRow (PresetManager& p, juce::Component& o)
    : presets (p),
      owner (o)
{
    previousButton.setButtonText ("<");
    nextButton.setButtonText (">");
    saveButton.setButtonText ("SAVE");
    folderButton.setButtonText ("...");
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setInterceptsMouseClicks (false, false);
    nameLabel.setColour (juce::Label::textColourId, palette::paleGold);

    previousButton.onClick = [this]
    {
        presets.loadPreviousPreset();
        refresh();
    };
    nextButton.onClick = [this]
    {
        presets.loadNextPreset();
        refresh();
    };
    saveButton.onClick = [this] { promptSave(); };
    folderButton.onClick = [this] { promptSetFolder(); };
}

PresetRow::~PresetRow() = default;

void PresetRow::addToOwner()
{
    owner.addAndMakeVisible (previousButton);
    owner.addAndMakeVisible (nextButton);
    owner.addAndMakeVisible (saveButton);
    owner.addAndMakeVisible (folderButton);
    owner.addAndMakeVisible (nameLabel);
}

// "<" and ">" flank the owner's 292-pixel centre column, SAVE and "..." at the right.
void PresetRow::setBounds (juce::Rectangle<int> header, int ownerWidth)
{
    const int b = (ownerWidth - 292) / 2;
    const juce::Rectangle<int> inner (header.getX() + 8, header.getY() + 4,
                                      juce::jmax (header.getWidth() - 16, 0), juce::jmax (header.getHeight() - 8, 0));
    const int by = inner.getY() + (inner.getHeight() - 22) / 2;

    auto rightPart = inner.withLeft (inner.getRight() - juce::jmin (90, inner.getWidth()));
    const auto folderArea = rightPart.removeFromRight (30);
    folderButton.setBounds (folderArea.getX(), by, folderArea.getWidth(), 22);
    rightPart.removeFromRight (8);
    const auto saveArea = rightPart.removeFromRight (52);
    saveButton.setBounds (saveArea.getX(), by, saveArea.getWidth(), 22);

    previousButton.setBounds (b, by, 26, 22);
    nextButton.setBounds (b + 266, by, 26, 22);

    const int labelX = previousButton.getRight() + 4;
    nameLabel.setBounds (labelX, header.getY() + 4, juce::jmax (nextButton.getX() - 4 - labelX, 0),
                         juce::jmax (header.getHeight() - 8, 0));
}

void PresetRow::toFront()
{
    for (juce::Component* c : { (juce::Component*) &previousButton, (juce::Component*) &nextButton,
                                (juce::Component*) &saveButton, (juce::Component*) &folderButton,
                                (juce::Component*) &nameLabel })
        c->toFront (false);
}

void PresetRow::refresh()
{
    presets.refreshPresetList();

    const bool enabled = ! presets.presetNames.isEmpty();
    previousButton.setEnabled (enabled);
    nextButton.setEnabled (enabled);

    const int h = nameLabel.getHeight();
    const float fontHeight = h <= 0 ? 15.0f : juce::jmax (static_cast<float> (h) * 0.46f, 13.0f);
    nameLabel.setFont (makeFont (FontOptions().withHeight (fontHeight).withStyle ("Bold")));
    // Laying out a name of a million letters took over a second; more than
    // this many never fit the label, which ends a cut name with its ellipsis.
    shownName = presets.currentPresetName;
    nameLabel.setText (shownName.substring (0, maxLabelCharacters), juce::dontSendNotification);
}

void PresetRow::refreshIfRenamed()
{
    if (shownName != presets.currentPresetName)
        refresh();
}

void PresetRow::detach()
{
    // A chooser that goes calls back no more.
    saveChooser.reset();
    folderChooser.reset();
    detached = true;
}

juce::File PresetRow::saveDialogStartFile() const
{
    // A host's state may hold any name: the dialog starts on the file that saving
    // that name would write, always inside the preset folder.
    auto fileName = presets.presetFileNameFor (presets.currentPresetName);

    if (fileName.isEmpty())
        fileName = presets.presetFileNameFor ("Init");

    return presets.presetFolder.getChildFile (fileName);
}

void PresetRow::promptSave()
{
    const auto start = saveDialogStartFile();

    saveChooser = std::make_unique<juce::FileChooser> ("Save The Talvex Preset", start, "*.talvex", true, false, nullptr);
    saveChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  saveFromDialogResult (chooser.getResult());
                                  saveChooser.reset();
                              });
}

void PresetRow::saveFromDialogResult (const juce::File& result)
{
    if (result == juce::File())
        return;

    // Only the name is taken: the preset always goes into the preset folder. Only the
    // preset extension is dropped; any other full stop belongs to the name.
    auto name = result.getFileName();

    if (name.endsWithIgnoreCase (".talvex"))
        name = name.dropLastCharacters (7);

    // The dialog warned about the file it showed; a preset of that name in the
    // preset folder is another file, and replacing it needs its own answer.
    // "Bass" replaces a listed "Bass.TALVEX" too, so that is what is asked about.
    const auto target = presets.presetFileFor (name);

    if (target == juce::File() || ! target.existsAsFile() || target == result)
    {
        saveNamed (name);
        return;
    }

    // The row lives as long as its owner.
    showMessageBox (juce::MessageBoxOptions()
                        .withIconType (juce::MessageBoxIconType::QuestionIcon)
                        .withTitle ("Replace Preset")
                        .withMessage ("The preset \"" + target.getFileNameWithoutExtension()
                                      + "\" already exists in the preset folder. Replace it?")
                        .withButton ("Replace")
                        .withButton ("Cancel")
                        .withAssociatedComponent (&owner),
                    [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), this, name] (int button)
                    {
                        if (safeOwner != nullptr && ! detached && button == 1)
                            saveNamed (name);
                    });
}

void PresetRow::saveNamed (const juce::String& name)
{
    if (! presets.savePresetWithName (name))
    {
        const auto fileName = presets.presetFileNameFor (name);
        const auto shown = fileName.isEmpty() ? name : presets.presetFolder.getChildFile (fileName).getFileNameWithoutExtension();

        showMessageBox (juce::MessageBoxOptions()
                            .withIconType (juce::MessageBoxIconType::WarningIcon)
                            .withTitle ("Preset Not Saved")
                            .withMessage ("The preset \"" + shown + "\" could not be written.")
                            .withButton ("OK")
                            .withAssociatedComponent (&owner),
                        nullptr);
    }

    refresh();
}

void PresetRow::promptSetFolder()
{
    folderChooser = std::make_unique<juce::FileChooser> ("Select Preset Folder", presets.presetFolder,
                                                         juce::String(), true, false, nullptr);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [this] (const juce::FileChooser& chooser)
                                {
                                    setFolderFromDialogResult (chooser.getResult());
                                    folderChooser.reset();
                                });
}

void PresetRow::setFolderFromDialogResult (const juce::File& result)
{
    if (result == juce::File())
        return;

    // The preset manager keeps the old folder when the new one cannot be made
    // or remembered; the user must know the choice was not taken.
    if (! presets.setPresetFolder (result))
        showMessageBox (juce::MessageBoxOptions()
                            .withIconType (juce::MessageBoxIconType::WarningIcon)
                            .withTitle ("Preset Folder Not Changed")
                            .withMessage ("The folder \"" + result.getFullPathName()
                                          + "\" could not be used as the preset folder. The presets stay in \""
                                          + presets.presetFolder.getFullPathName() + "\".")
                            .withButton ("OK")
                            .withAssociatedComponent (&owner),
                        nullptr);

    refresh();
}
