<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DialogButtons</name>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>FileListStore</name>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1 bei Byte %2</translation>
    </message>
    <message>
        <source>it is not a file list</source>
        <translation>sie ist keine Dateiliste</translation>
    </message>
    <message>
        <source>it was written by a newer version of the program (list version %1, this one reads up to %2)</source>
        <translation>sie wurde von einer neueren Version des Programms geschrieben (Listenversion %1, diese liest bis %2)</translation>
    </message>
    <message>
        <source>row %1 names no file</source>
        <translation>Zeile %1 nennt keine Datei</translation>
    </message>
    <message>
        <source>The file list %1 cannot be used: %2.</source>
        <translation>Die Dateiliste %1 kann nicht verwendet werden: %2.</translation>
    </message>
    <message>
        <source> It could not be kept aside and will be replaced.</source>
        <translation> Sie konnte nicht beiseitegelegt werden und wird ersetzt.</translation>
    </message>
    <message>
        <source> It was kept as %1; the list starts empty.</source>
        <translation> Sie wurde als %1 aufbewahrt; die Liste beginnt leer.</translation>
    </message>
    <message>
        <source>The file list %1 cannot be written: %2</source>
        <translation>Die Dateiliste %1 kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>FormatCatalogue</name>
    <message>
        <source>Windows Media Video</source>
        <translation>Windows Media Video</translation>
    </message>
    <message>
        <source>Mobile Phone</source>
        <translation>Mobiltelefon</translation>
    </message>
    <message>
        <source>General Video formats</source>
        <translation>Allgemeine Videoformate</translation>
    </message>
    <message>
        <source>General Audio formats</source>
        <translation>Allgemeine Audioformate</translation>
    </message>
    <message>
        <source>Modern formats</source>
        <translation>Moderne Formate</translation>
    </message>
</context>
<context>
    <name>FormatSettings</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Frame Size is not a valid value!</source>
        <translation>Die Bildgröße ist kein gültiger Wert!</translation>
    </message>
    <message>
        <source>Input Error!</source>
        <translation>Eingabefehler!</translation>
    </message>
    <message>
        <source>Frame Size must be a multiple of 2.
The correct value:%1</source>
        <translation>Die Bildgröße muss ein Vielfaches von 2 sein.
Der richtige Wert: %1</translation>
    </message>
    <message>
        <source>Video BitRate is not a valid value!</source>
        <translation>Die Video-Bitrate ist kein gültiger Wert!</translation>
    </message>
    <message>
        <source>Audio SampleRate is not a valid value!</source>
        <translation>Die Audio-Abtastrate ist kein gültiger Wert!</translation>
    </message>
    <message>
        <source>Audio BitRate is not a valid value!</source>
        <translation>Die Audio-Bitrate ist kein gültiger Wert!</translation>
    </message>
    <message>
        <source>video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Size per minute as the source&apos;s</source>
        <translation>Größe pro Minute wie bei der Quelle</translation>
    </message>
    <message>
        <source>%1 MB per minute</source>
        <translation>%1 MB pro Minute</translation>
    </message>
    <message>
        <source> plus the source&apos;s %1</source>
        <translation> zuzüglich %1 der Quelle</translation>
    </message>
    <message>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <source>The media libraries here cannot make &quot;%1&quot;</source>
        <translation>Die vorhandenen Medienbibliotheken können „%1“ nicht erzeugen</translation>
    </message>
    <message>
        <source>Not in the media libraries here: conversions use &quot;%1&quot; instead</source>
        <translation>Nicht in den vorhandenen Medienbibliotheken: Konvertierungen verwenden stattdessen „%1“</translation>
    </message>
    <message>
        <source>Made with the encoder &quot;%1&quot;</source>
        <translation>Erzeugt mit dem Encoder „%1“</translation>
    </message>
    <message>
        <source>The settings cannot be written to %1.</source>
        <translation>Die Einstellungen können nicht in %1 geschrieben werden.</translation>
    </message>
    <message>
        <source>≈ %1 MB per file</source>
        <translation>≈ %1 MB pro Datei</translation>
    </message>
    <message>
        <source>Size depends on the picture</source>
        <translation>Die Größe hängt vom Bild ab</translation>
    </message>
    <message>
        <source>Please enter numerical.</source>
        <translation>Bitte eine Zahl eingeben.</translation>
    </message>
</context>
<context>
    <name>JobBuilder</name>
    <message>
        <source>Error output Video Size.Use the default size 320x240?</source>
        <translation>Ungültige Ausgabe-Bildgröße. Die Standardgröße 320x240 verwenden?</translation>
    </message>
    <message>
        <source>No encoder here makes %1</source>
        <translation>Kein vorhandener Encoder erzeugt %1</translation>
    </message>
    <message>
        <source>The crop %1,%2,%3,%4 leaves nothing of the %5x%6 picture</source>
        <translation>Der Zuschnitt %1,%2,%3,%4 lässt vom Bild mit %5x%6 nichts übrig</translation>
    </message>
    <message>
        <source>%1 has no subtitle &quot;%2&quot; to draw into the picture</source>
        <translation>%1 hat keinen Untertitel „%2“, der ins Bild gezeichnet werden kann</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no pictures to draw a subtitle into</source>
        <translation>„%1“ hat keine Bilder, in die ein Untertitel gezeichnet werden kann</translation>
    </message>
    <message>
        <source>&quot;%1&quot; copies the pictures as they are: a subtitle cannot be drawn into them; choose a format that re-encodes the video</source>
        <translation>„%1“ kopiert die Bilder unverändert: Es kann kein Untertitel hineingezeichnet werden; bitte ein Format wählen, das das Video neu kodiert</translation>
    </message>
    <message>
        <source>The length of %1 is unknown, so no bit rate can be found for a target size</source>
        <translation>Die Länge von %1 ist unbekannt, daher lässt sich für eine Zielgröße keine Bitrate bestimmen</translation>
    </message>
    <message>
        <source>A target size of %1 MB is too small for %2 seconds of %3</source>
        <translation>Eine Zielgröße von %1 MB ist für %2 Sekunden von %3 zu klein</translation>
    </message>
    <message>
        <source>&quot;%1&quot; copies the pictures as they are: crop, effects and watermarks need a format that re-encodes the video</source>
        <translation>„%1“ kopiert die Bilder unverändert: Zuschnitt, Effekte und Wasserzeichen brauchen ein Format, das das Video neu kodiert</translation>
    </message>
</context>
<context>
    <name>MediaScan</name>
    <message>
        <source>the file does not exist</source>
        <translation>die Datei existiert nicht</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>es ist ein Ordner</translation>
    </message>
    <message>
        <source>it cannot be read</source>
        <translation>sie kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>it is not a video or audio file the libraries can read</source>
        <translation>sie ist keine Video- oder Audiodatei, die die Bibliotheken lesen können</translation>
    </message>
    <message>
        <source>it holds no video or audio</source>
        <translation>sie enthält weder Video noch Audio</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>The path %1 is not a valid directory.</source>
        <translation>Der Pfad %1 ist kein gültiger Ordner.</translation>
    </message>
    <message>
        <source>You login as %1 .You don&apos;t have permission to write to directory:%2</source>
        <translation>Sie sind als %1 angemeldet. Sie dürfen nicht in diesen Ordner schreiben: %2</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Media libraries: not loaded</source>
        <translation>Medienbibliotheken: nicht geladen</translation>
    </message>
</context>
<context>
    <name>RateControl</name>
    <message>
        <source>Bit rate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>Target size</source>
        <translation>Zielgröße</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 ist kein Ordner</translation>
    </message>
    <message>
        <source>Settings cannot be saved in %1 (%2); changes will not be kept.</source>
        <translation>Einstellungen können nicht in %1 gespeichert werden (%2); Änderungen bleiben nicht erhalten.</translation>
    </message>
</context>
<context>
    <name>SizeEstimate</name>
    <message>
        <source>No temporary folder for the samples: %1</source>
        <translation>Kein temporärer Ordner für die Stichproben: %1</translation>
    </message>
    <message>
        <source>The kept range begins after the end of the file</source>
        <translation>Der behaltene Bereich beginnt nach dem Ende der Datei</translation>
    </message>
    <message>
        <source>The length of the file is not known</source>
        <translation>Die Länge der Datei ist unbekannt</translation>
    </message>
    <message>
        <source>The samples hold nothing</source>
        <translation>Die Stichproben enthalten nichts</translation>
    </message>
</context>
<context>
    <name>Snapshots</name>
    <message>
        <source>Cannot create output directory:%1.It will create default directory %2!</source>
        <translation>Der Ausgabeordner %1 kann nicht angelegt werden. Stattdessen wird der Standardordner %2 angelegt!</translation>
    </message>
    <message>
        <source>Cannot write the snapshot file %1</source>
        <translation>Die Schnappschussdatei %1 kann nicht geschrieben werden</translation>
    </message>
</context>
<context>
    <name>StreamFacts</name>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Daten</translation>
    </message>
    <message>
        <source>Subtitle</source>
        <translation>Untertitel</translation>
    </message>
    <message>
        <source>Attachment</source>
        <translation>Anhang</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>%1 channel</source>
        <translation>%1 Kanal</translation>
    </message>
    <message>
        <source>%1 channels</source>
        <translation>%1 Kanäle</translation>
    </message>
    <message>
        <source>text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>pictures</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>forced</source>
        <translation>erzwungen</translation>
    </message>
    <message>
        <source>hearing impaired</source>
        <translation>für Hörgeschädigte</translation>
    </message>
    <message>
        <source>cover</source>
        <translation>Cover</translation>
    </message>
</context>
<context>
    <name>TColorBox</name>
    <message>
        <source>Custom…</source>
        <translation>Benutzerdefiniert …</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Schwarz</translation>
    </message>
    <message>
        <source>Maroon</source>
        <translation>Kastanienbraun</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Olive</source>
        <translation>Oliv</translation>
    </message>
    <message>
        <source>Navy</source>
        <translation>Marineblau</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Lila</translation>
    </message>
    <message>
        <source>Teal</source>
        <translation>Blaugrün</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Grau</translation>
    </message>
    <message>
        <source>Silver</source>
        <translation>Silber</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Lime</source>
        <translation>Hellgrün</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Gelb</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>Fuchsia</source>
        <translation>Magenta</translation>
    </message>
    <message>
        <source>Aqua</source>
        <translation>Cyan</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Weiß</translation>
    </message>
</context>
<context>
    <name>TDBusSession</name>
    <message>
        <source>the login manager cannot be reached</source>
        <translation>die Anmeldeverwaltung ist nicht erreichbar</translation>
    </message>
    <message>
        <source>Open the output folder</source>
        <translation>Ausgabeordner öffnen</translation>
    </message>
</context>
<context>
    <name>TFileAdder</name>
    <message>
        <source>The media libraries cannot be loaded, so no file can be added:
%1</source>
        <translation>Die Medienbibliotheken können nicht geladen werden, daher kann keine Datei hinzugefügt werden:
%1</translation>
    </message>
    <message>
        <source>This file could not be added:
%1</source>
        <translation>Diese Datei konnte nicht hinzugefügt werden:
%1</translation>
    </message>
    <message>
        <source>These files could not be added:
%1</source>
        <translation>Diese Dateien konnten nicht hinzugefügt werden:
%1</translation>
    </message>
</context>
<context>
    <name>TFileListModel</name>
    <message>
        <source>Estimated size of the output</source>
        <translation>Geschätzte Größe der Ausgabe</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Trimmed Length</source>
        <translation>Gekürzte Länge</translation>
    </message>
    <message>
        <source>Destination File</source>
        <translation>Zieldatei</translation>
    </message>
    <message>
        <source>Est. Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>The conversion was cancelled; the output holds what was written.</source>
        <translation>Die Konvertierung wurde abgebrochen; die Ausgabe enthält, was bis dahin geschrieben war.</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>Übersprungen</translation>
    </message>
</context>
<context>
    <name>TFileListView</name>
    <message>
        <source>Files to convert</source>
        <translation>Zu konvertierende Dateien</translation>
    </message>
    <message>
        <source>Add video and audio files with Add (Ctrl+O),
or drop files and folders here.</source>
        <translation>Video- und Audiodateien mit „Hinzufügen“ (Strg+O) hinzufügen
oder Dateien und Ordner hierher ziehen.</translation>
    </message>
</context>
<context>
    <name>TFormatBox</name>
    <message>
        <source>Output format</source>
        <translation>Ausgabeformat</translation>
    </message>
    <message>
        <source>Output format (F4 or Alt+Down opens the list)</source>
        <translation>Ausgabeformat (F4 oder Alt+Unten öffnet die Liste)</translation>
    </message>
    <message>
        <source>Show output formats</source>
        <translation>Ausgabeformate anzeigen</translation>
    </message>
</context>
<context>
    <name>TFormatList</name>
    <message>
        <source>Output formats</source>
        <translation>Ausgabeformate</translation>
    </message>
    <message>
        <source>folded group</source>
        <translation>zugeklappte Gruppe</translation>
    </message>
    <message>
        <source>unfolded group</source>
        <translation>aufgeklappte Gruppe</translation>
    </message>
</context>
<context>
    <name>TLayerView</name>
    <message>
        <source>Picture with watermarks</source>
        <translation>Bild mit Wasserzeichen</translation>
    </message>
</context>
<context>
    <name>TLogindPowerOff</name>
    <message>
        <source>The system&apos;s login manager cannot be reached: %1</source>
        <translation>Die Anmeldeverwaltung des Systems ist nicht erreichbar: %1</translation>
    </message>
</context>
<context>
    <name>TPlayerDialog</name>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be played: %2</source>
        <translation>„%1“ kann nicht abgespielt werden: %2</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>TPreviewPane</name>
    <message>
        <source>Space: play or pause; Left, Right: 5 seconds back or on; Up, Down: volume; M: mute</source>
        <translation>Leertaste: Wiedergabe oder Pause; Links, Rechts: 5 Sekunden zurück oder vor; Hoch, Runter: Lautstärke; M: stumm</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Vorherige</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Nächste</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Schnappschuss</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Stumm</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
</context>
<context>
    <name>TRectTracker</name>
    <message>
        <source>Crop rectangle</source>
        <translation>Zuschnittrechteck</translation>
    </message>
    <message>
        <source>Drag the handles to crop, the inside to move; arrow keys move it (Shift: 10 pixels)</source>
        <translation>Zum Zuschneiden die Griffe ziehen, zum Verschieben das Innere; die Pfeiltasten verschieben es (Umschalt: 10 Pixel)</translation>
    </message>
</context>
<context>
    <name>TRunControl</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Please select a file by clicking the check box!</source>
        <translation>Bitte eine Datei über ihr Kontrollkästchen auswählen!</translation>
    </message>
    <message>
        <source>No file can be converted:
%1</source>
        <translation>Keine Datei kann konvertiert werden:
%1</translation>
    </message>
    <message>
        <source>These files are skipped:
%1</source>
        <translation>Diese Dateien werden übersprungen:
%1</translation>
    </message>
    <message>
        <source>Converting video files</source>
        <translation>Videodateien werden konvertiert</translation>
    </message>
    <message>
        <source>This file was stopped; the output holds what was written.</source>
        <translation>Diese Datei wurde gestoppt; die Ausgabe enthält, was bis dahin geschrieben war.</translation>
    </message>
    <message>
        <source>%1 file converted</source>
        <translation>%1 Datei konvertiert</translation>
    </message>
    <message>
        <source>%1 files converted</source>
        <translation>%1 Dateien konvertiert</translation>
    </message>
    <message>
        <source>, %1 failed, %2 stopped</source>
        <translation>, %1 fehlgeschlagen, %2 gestoppt</translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation>, %1 übersprungen</translation>
    </message>
    <message>
        <source>; cancelled</source>
        <translation>; abgebrochen</translation>
    </message>
    <message>
        <source>Conversion cancelled</source>
        <translation>Konvertierung abgebrochen</translation>
    </message>
    <message>
        <source>Conversion finished</source>
        <translation>Konvertierung abgeschlossen</translation>
    </message>
    <message>
        <source>The computer cannot be shut down: %1</source>
        <translation>Der Computer kann nicht heruntergefahren werden: %1</translation>
    </message>
</context>
<context>
    <name>TRunningFiles</name>
    <message>
        <source>Running files</source>
        <translation>Laufende Dateien</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Time left</source>
        <translation>Restzeit</translation>
    </message>
    <message>
        <source>&amp;Stop this file</source>
        <translation>Diese Datei &amp;stoppen</translation>
    </message>
    <message>
        <source>Stops %1 alone; the other files go on</source>
        <translation>Stoppt nur %1; die anderen Dateien laufen weiter</translation>
    </message>
</context>
<context>
    <name>TShutdownCountdown</name>
    <message>
        <source>Shut down</source>
        <translation>Herunterfahren</translation>
    </message>
    <message>
        <source>Shut down &amp;now</source>
        <translation>&amp;Jetzt herunterfahren</translation>
    </message>
    <message>
        <source>The conversion is finished. The computer shuts down in %1 seconds.</source>
        <translation>Die Konvertierung ist abgeschlossen. Der Computer wird in %1 Sekunden heruntergefahren.</translation>
    </message>
</context>
<context>
    <name>TSizeColumn</name>
    <message>
        <source>Being estimated from a few encoded samples</source>
        <translation>Wird aus einigen kodierten Stichproben geschätzt</translation>
    </message>
    <message>
        <source>No estimate: %1</source>
        <translation>Keine Schätzung: %1</translation>
    </message>
    <message>
        <source>About %1 bytes</source>
        <translation>Etwa %1 Byte</translation>
    </message>
</context>
<context>
    <name>TTrackBar2</name>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
</context>
<context>
    <name>TVideoPanel</name>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
</context>
<context>
    <name>TWaterMarkItemModel</name>
    <message>
        <source>%1 cannot be read; the item is kept as it is.</source>
        <translation>%1 kann nicht gelesen werden; das Element bleibt unverändert.</translation>
    </message>
</context>
<context>
    <name>TfmDirectory</name>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Please select an output directory:</source>
        <translation>Bitte einen Ausgabeordner auswählen:</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Output folder cannot be located in CD-ROM.Please select another folder.</source>
        <translation>Der Ausgabeordner kann nicht auf einer CD-ROM liegen. Bitte einen anderen Ordner auswählen.</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>TfrmCrop</name>
    <message>
        <source>Crop</source>
        <translation>Zuschneiden</translation>
    </message>
    <message>
        <source>Source picture</source>
        <translation>Quellbild</translation>
    </message>
    <message>
        <source>Output picture</source>
        <translation>Ausgabebild</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Stumm</translation>
    </message>
    <message>
        <source>Effect</source>
        <translation>Effekt</translation>
    </message>
    <message>
        <source>Process  Added Text</source>
        <translation>Hinzugefügten Text einbeziehen</translation>
    </message>
    <message>
        <source>Process  Added Image</source>
        <translation>Hinzugefügte Bilder einbeziehen</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Letterbox</source>
        <translation>Letterbox</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>Stan&amp;dard</translation>
    </message>
    <message>
        <source>No crop</source>
        <translation>Kein Zuschnitt</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>&amp;Brightness:</source>
        <translation>&amp;Helligkeit:</translation>
    </message>
    <message>
        <source>C&amp;ontrast:</source>
        <translation>&amp;Kontrast:</translation>
    </message>
    <message>
        <source>&amp;Saturation:</source>
        <translation>&amp;Sättigung:</translation>
    </message>
    <message>
        <source>E&amp;xposure:</source>
        <translation>&amp;Belichtung:</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Brightness, contrast, saturation and exposure as in the file</source>
        <translation>Helligkeit, Kontrast, Sättigung und Belichtung wie in der Datei</translation>
    </message>
    <message>
        <source>Up margin</source>
        <translation>Rand oben</translation>
    </message>
    <message>
        <source>Left margin</source>
        <translation>Rand links</translation>
    </message>
    <message>
        <source>Right margin</source>
        <translation>Rand rechts</translation>
    </message>
    <message>
        <source>Down margin</source>
        <translation>Rand unten</translation>
    </message>
    <message>
        <source>Up:</source>
        <translation>Oben:</translation>
    </message>
    <message>
        <source>Left:</source>
        <translation>Links:</translation>
    </message>
    <message>
        <source>Right:</source>
        <translation>Rechts:</translation>
    </message>
    <message>
        <source>Down:</source>
        <translation>Unten:</translation>
    </message>
    <message>
        <source>&amp;Auto-detect black borders</source>
        <translation>Schwarze Ränder &amp;automatisch erkennen</translation>
    </message>
    <message>
        <source>Crop the black bars the last pictures have in common</source>
        <translation>Die schwarzen Balken abschneiden, die die letzten Bilder gemeinsam haben</translation>
    </message>
    <message>
        <source>No picture to look at yet: play the file a moment.</source>
        <translation>Noch kein Bild zum Ansehen: die Datei einen Moment abspielen.</translation>
    </message>
    <message>
        <source>No black borders found.</source>
        <translation>Keine schwarzen Ränder gefunden.</translation>
    </message>
    <message>
        <source>Found: %1 top, %2 left, %3 bottom, %4 right (pixels of the video).</source>
        <translation>Gefunden: %1 oben, %2 links, %3 unten, %4 rechts (Pixel des Videos).</translation>
    </message>
</context>
<context>
    <name>TfrmFileInfo</name>
    <message>
        <source>File information</source>
        <translation>Dateiinformationen</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>Dateiname:</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>Dauer:</translation>
    </message>
    <message>
        <source>Video </source>
        <translation>Video </translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Auflösung:</translation>
    </message>
    <message>
        <source>Bit Rate:</source>
        <translation>Bitrate:</translation>
    </message>
    <message>
        <source>Frame Rate:</source>
        <translation>Bildrate:</translation>
    </message>
    <message>
        <source>Total Frame:</source>
        <translation>Bilder gesamt:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>Abtastrate:</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Kanäle:</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Codec</source>
        <translation>Codec</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Flags</source>
        <translation>Merkmale</translation>
    </message>
    <message>
        <source>&amp;Streams:</source>
        <translation>&amp;Streams:</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>&amp;Chapters:</source>
        <translation>&amp;Kapitel:</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>%1 Second</source>
        <translation>%1 Sekunden</translation>
    </message>
    <message>
        <source>It holds no streams.</source>
        <translation>Sie enthält keine Streams.</translation>
    </message>
    <message>
        <source>The file could not be read as video or audio: %1</source>
        <translation>Die Datei konnte nicht als Video oder Audio gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Add files (Ctrl+O)</source>
        <translation>Dateien hinzufügen (Strg+O)</translation>
    </message>
    <message>
        <source>Remove the selected file (Delete)</source>
        <translation>Ausgewählte Datei entfernen (Entf)</translation>
    </message>
    <message>
        <source>Remove every file</source>
        <translation>Alle Dateien entfernen</translation>
    </message>
    <message>
        <source>Trim, crop, effects and watermarks of the selected file</source>
        <translation>Kürzen, Zuschneiden, Effekte und Wasserzeichen der ausgewählten Datei</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Preference</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Website</source>
        <translation>&amp;Website</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation>&amp;Formateinstellungen</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Crop</source>
        <translation>&amp;Zuschneiden</translation>
    </message>
    <message>
        <source>&amp;Trim</source>
        <translation>&amp;Kürzen</translation>
    </message>
    <message>
        <source>&amp;Video Effect &amp;&amp; Water Mark</source>
        <translation>&amp;Videoeffekte &amp;&amp; Wasserzeichen</translation>
    </message>
    <message>
        <source>Video &amp;Information</source>
        <translation>Video&amp;informationen</translation>
    </message>
    <message>
        <source>Trac&amp;ks</source>
        <translation>S&amp;puren</translation>
    </message>
    <message>
        <source>&amp;Open output</source>
        <translation>Ausgabe ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Show in &amp;folder</source>
        <translation>Im &amp;Ordner zeigen</translation>
    </message>
    <message>
        <source>Preference</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Support and Contact</source>
        <translation>&amp;Support und Kontakt</translation>
    </message>
    <message>
        <source>Show &amp;Log</source>
        <translation>&amp;Protokoll anzeigen</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>F&amp;ormat:</source>
        <translation>F&amp;ormat:</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Formateinstellungen</translation>
    </message>
    <message>
        <source>Frame size, encoders, rates and volume of this format</source>
        <translation>Bildgröße, Encoder, Raten und Lautstärke dieses Formats</translation>
    </message>
    <message>
        <source>O&amp;utput folder:</source>
        <translation>A&amp;usgabeordner:</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>Dur&amp;chsuchen …</translation>
    </message>
    <message>
        <source>Ope&amp;n</source>
        <translation>Öff&amp;nen</translation>
    </message>
    <message>
        <source>Open the output folder</source>
        <translation>Ausgabeordner öffnen</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Convert the checked files (Ctrl+Return)</source>
        <translation>Die markierten Dateien konvertieren (Strg+Eingabe)</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Do you really want to exit?</source>
        <translation>Wollen Sie das Programm wirklich beenden?</translation>
    </message>
    <message>
        <source>Removed the partial output %1</source>
        <translation>Unvollständige Ausgabe %1 entfernt</translation>
    </message>
    <message>
        <source>The list will not be there at the next start.</source>
        <translation>Die Liste wird beim nächsten Start nicht da sein.</translation>
    </message>
    <message>
        <source>No program opens %1.</source>
        <translation>Kein Programm öffnet %1.</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Tracks</source>
        <translation>Spuren</translation>
    </message>
    <message>
        <source>The user guide is not installed.</source>
        <translation>Das Benutzerhandbuch ist nicht installiert.</translation>
    </message>
    <message>
        <source>No program could open the user guide.</source>
        <translation>Kein Programm konnte das Benutzerhandbuch öffnen.</translation>
    </message>
    <message>
        <source>The guide is at:</source>
        <translation>Das Handbuch liegt hier:</translation>
    </message>
    <message>
        <source>On the web:</source>
        <translation>Im Web:</translation>
    </message>
    <message>
        <source>Media files</source>
        <translation>Mediendateien</translation>
    </message>
    <message>
        <source>Windows Media files (*.wmv *.asf)</source>
        <translation>Windows-Media-Dateien (*.wmv *.asf)</translation>
    </message>
    <message>
        <source>Windows Media Audio files (*.wma)</source>
        <translation>Windows-Media-Audio-Dateien (*.wma)</translation>
    </message>
    <message>
        <source>3GP files (*.3gp *.3g2)</source>
        <translation>3GP-Dateien (*.3gp *.3g2)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>TfrmPreference</name>
    <message>
        <source>Preference</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Schnappschuss</translation>
    </message>
    <message>
        <source>Snapshot folder:</source>
        <translation>Schnappschussordner:</translation>
    </message>
    <message>
        <source>Snapshot folder</source>
        <translation>Schnappschussordner</translation>
    </message>
    <message>
        <source>O&amp;pen</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Open the snapshot folder</source>
        <translation>Schnappschussordner öffnen</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>Durchsuc&amp;hen …</translation>
    </message>
    <message>
        <source>Choose the snapshot folder</source>
        <translation>Schnappschussordner auswählen</translation>
    </message>
    <message>
        <source>Snapshot size:</source>
        <translation>Schnappschussgröße:</translation>
    </message>
    <message>
        <source>F&amp;ull Size</source>
        <translation>&amp;Volle Größe</translation>
    </message>
    <message>
        <source>&amp;Small Size</source>
        <translation>&amp;Kleine Größe</translation>
    </message>
    <message>
        <source>Snapshot format:</source>
        <translation>Schnappschussformat:</translation>
    </message>
    <message>
        <source>B&amp;MP</source>
        <translation>B&amp;MP</translation>
    </message>
    <message>
        <source>&amp;JPG</source>
        <translation>&amp;JPG</translation>
    </message>
    <message>
        <source>Jpg Compression &amp;Quality:</source>
        <translation>JPG-Kompressions&amp;qualität:</translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation>JPEG-Qualität</translation>
    </message>
    <message>
        <source>JPEG quality from 1 to 100: a higher value gives a better picture and a larger file.</source>
        <translation>JPEG-Qualität von 1 bis 100: Ein höherer Wert ergibt ein besseres Bild und eine größere Datei.</translation>
    </message>
    <message>
        <source>(The higher the value, the better the image quality.)</source>
        <translation>(Je höher der Wert, desto besser die Bildqualität.)</translation>
    </message>
    <message>
        <source>Work priority</source>
        <translation>Arbeitspriorität</translation>
    </message>
    <message>
        <source>&amp;Idle</source>
        <translation>&amp;Leerlauf</translation>
    </message>
    <message>
        <source>&amp;Normal</source>
        <translation>&amp;Normal</translation>
    </message>
    <message>
        <source>&amp;Lower</source>
        <translation>N&amp;iedriger</translation>
    </message>
    <message>
        <source>Lo&amp;west</source>
        <translation>Niedrig&amp;ste</translation>
    </message>
    <message>
        <source>The priority of the conversions&apos; work beside other programs</source>
        <translation>Die Priorität der Konvertierungen gegenüber anderen Programmen</translation>
    </message>
    <message>
        <source>Tracks</source>
        <translation>Spuren</translation>
    </message>
    <message>
        <source>Languages best first, separated by commas: three-letter codes (eng, ger), two-letter codes (en, de) or names (English)</source>
        <translation>Sprachen, die beste zuerst, durch Kommas getrennt: Drei-Buchstaben-Codes (eng, ger), Zwei-Buchstaben-Codes (en, de) oder englische Namen (German)</translation>
    </message>
    <message>
        <source>Sound trac&amp;ks:</source>
        <translation>&amp;Tonspuren:</translation>
    </message>
    <message>
        <source>First</source>
        <translation>Erste</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Preferred languages</source>
        <translation>Bevorzugte Sprachen</translation>
    </message>
    <message>
        <source>Lan&amp;guages:</source>
        <translation>Sp&amp;rachen:</translation>
    </message>
    <message>
        <source>Subti&amp;tles:</source>
        <translation>&amp;Untertitel:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>L&amp;anguages:</source>
        <translation>Spr&amp;achen:</translation>
    </message>
    <message>
        <source>Preferred sound languages</source>
        <translation>Bevorzugte Tonsprachen</translation>
    </message>
    <message>
        <source>Preferred subtitle languages</source>
        <translation>Bevorzugte Untertitelsprachen</translation>
    </message>
    <message>
        <source>Burn &amp;forced subtitles into the picture</source>
        <translation>&amp;Erzwungene Untertitel ins Bild einbrennen</translation>
    </message>
    <message>
        <source>A forced subtitle in the language of the kept sound is drawn into the pictures</source>
        <translation>Ein erzwungener Untertitel in der Sprache des behaltenen Tons wird ins Bild gezeichnet</translation>
    </message>
    <message>
        <source>K&amp;eep sound as it is (Matroska)</source>
        <translation>Ton unverändert &amp;beibehalten (Matroska)</translation>
    </message>
    <message>
        <source>Matroska outputs copy the sound tracks instead of encoding them again</source>
        <translation>Matroska-Ausgaben kopieren die Tonspuren, statt sie neu zu kodieren</translation>
    </message>
    <message>
        <source>Con&amp;versions at once:</source>
        <translation>&amp;Gleichzeitige Konvertierungen:</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>How many files the window converts at the same time. Automatic runs one at a time for encoders that use every core (H.264, H.265, AV1, VP9) and several for those that use one.</source>
        <translation>Wie viele Dateien gleichzeitig konvertiert werden. „Automatisch“ konvertiert bei Encodern, die alle Kerne nutzen (H.264, H.265, AV1, VP9), eine nach der anderen und bei solchen, die einen Kern nutzen, mehrere.</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>Stan&amp;dard</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Unknown language: %1. Use three-letter codes such as eng, two-letter codes such as en, or names.</source>
        <translation>Unbekannte Sprache: %1. Drei-Buchstaben-Codes wie eng, Zwei-Buchstaben-Codes wie en oder englische Namen verwenden.</translation>
    </message>
    <message>
        <source>The settings cannot be written to %1.</source>
        <translation>Die Einstellungen können nicht in %1 geschrieben werden.</translation>
    </message>
</context>
<context>
    <name>TfrmProgress</name>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>Datei:</translation>
    </message>
    <message>
        <source>Current Time:</source>
        <translation>Aktuelle Zeit:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>File Size:</source>
        <translation>Dateigröße:</translation>
    </message>
    <message>
        <source>Progress:</source>
        <translation>Fortschritt:</translation>
    </message>
    <message>
        <source>Time left:</source>
        <translation>Restzeit:</translation>
    </message>
    <message>
        <source>Expected size:</source>
        <translation>Erwartete Größe:</translation>
    </message>
    <message>
        <source>Open the output folder after conversion</source>
        <translation>Ausgabeordner nach der Konvertierung öffnen</translation>
    </message>
    <message>
        <source>Shut down computer after conversion</source>
        <translation>Computer nach der Konvertierung herunterfahren</translation>
    </message>
    <message>
        <source>Save snapshot picture</source>
        <translation>Schnappschuss speichern</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>&amp;Resume</source>
        <translation>&amp;Fortsetzen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Wird abgebrochen …</translation>
    </message>
    <message>
        <source>%1 Second</source>
        <translation>%1 Sekunden</translation>
    </message>
    <message>
        <source>%1 kb</source>
        <translation>%1 kB</translation>
    </message>
    <message>
        <source>%1 for this file</source>
        <translation>%1 für diese Datei</translation>
    </message>
    <message>
        <source>, %1 in all</source>
        <translation>, %1 insgesamt</translation>
    </message>
</context>
<context>
    <name>TfrmSettings</name>
    <message>
        <source>Settings</source>
        <translation>Formateinstellungen</translation>
    </message>
    <message>
        <source>Output &amp;Format:</source>
        <translation>Ausgabe&amp;format:</translation>
    </message>
    <message>
        <source>Video Options</source>
        <translation>Videooptionen</translation>
    </message>
    <message>
        <source>Audio Options</source>
        <translation>Audiooptionen</translation>
    </message>
    <message>
        <source>Frame &amp;Size:</source>
        <translation>Bild&amp;größe:</translation>
    </message>
    <message>
        <source>&amp;Encoder:</source>
        <translation>&amp;Encoder:</translation>
    </message>
    <message>
        <source>&amp;BitRate (Kbps):</source>
        <translation>&amp;Bitrate (kbit/s):</translation>
    </message>
    <message>
        <source>Frame&amp;Rate (Fps):</source>
        <translation>Bild&amp;rate (fps):</translation>
    </message>
    <message>
        <source>&amp;Zoom:</source>
        <translation>&amp;Zoom:</translation>
    </message>
    <message>
        <source>Sam&amp;pleRate (Hz):</source>
        <translation>&amp;Abtastrate (Hz):</translation>
    </message>
    <message>
        <source>E&amp;ncoder:</source>
        <translation>E&amp;ncoder:</translation>
    </message>
    <message>
        <source>C&amp;hannel:</source>
        <translation>&amp;Kanäle:</translation>
    </message>
    <message>
        <source>B&amp;itRate (Kbps):</source>
        <translation>B&amp;itrate (kbit/s):</translation>
    </message>
    <message>
        <source>&amp;Volume:</source>
        <translation>&amp;Lautstärke:</translation>
    </message>
    <message>
        <source>Video Rate Control</source>
        <translation>Video-Ratensteuerung</translation>
    </message>
    <message>
        <source>Quality: the same look throughout, the size follows the picture.
Bit rate: a fixed rate.
Target size: the file comes to the size given (two passes).</source>
        <translation>Qualität: durchgehend gleiches Aussehen, die Größe folgt dem Bild.
Bitrate: eine feste Rate.
Zielgröße: die Datei erreicht die angegebene Größe (zwei Durchgänge).</translation>
    </message>
    <message>
        <source>Rate &amp;mode:</source>
        <translation>Raten&amp;modus:</translation>
    </message>
    <message>
        <source>&amp;Quality:</source>
        <translation>&amp;Qualität:</translation>
    </message>
    <message>
        <source>Megabytes of 1,000,000 bytes for each file</source>
        <translation>Megabyte zu 1.000.000 Byte je Datei</translation>
    </message>
    <message>
        <source>&amp;Target size (MB):</source>
        <translation>Zielgr&amp;öße (MB):</translation>
    </message>
    <message>
        <source>The encoder&apos;s presets, fastest first: slower makes a smaller file of the same look</source>
        <translation>Die Voreinstellungen des Encoders, die schnellste zuerst: langsamer ergibt eine kleinere Datei bei gleichem Aussehen</translation>
    </message>
    <message>
        <source>Encodin&amp;g speed:</source>
        <translation>Kodier&amp;tempo:</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>Stan&amp;dard</translation>
    </message>
    <message>
        <source>The format&apos;s offered defaults</source>
        <translation>Die vorgegebenen Standardwerte des Formats</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>Estimated output size at the chosen rates</source>
        <translation>Geschätzte Ausgabegröße bei den gewählten Raten</translation>
    </message>
    <message>
        <source>Estimating the size…</source>
        <translation>Größe wird geschätzt …</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>≈ %1 for the selected file</source>
        <translation>≈ %1 für die ausgewählte Datei</translation>
    </message>
    <message>
        <source>Size unknown</source>
        <translation>Größe unbekannt</translation>
    </message>
    <message>
        <source>Estimated from samples of the file encoded with these choices</source>
        <translation>Geschätzt aus Stichproben der Datei, kodiert mit diesen Einstellungen</translation>
    </message>
</context>
<context>
    <name>TfrmTracks</name>
    <message>
        <source>Tracks</source>
        <translation>Spuren</translation>
    </message>
    <message>
        <source>&amp;Sound tracks (kept in this order):</source>
        <translation>&amp;Tonspuren (in dieser Reihenfolge behalten):</translation>
    </message>
    <message>
        <source>Move &amp;up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <source>Move do&amp;wn</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>Su&amp;btitle tracks:</source>
        <translation>U&amp;ntertitelspuren:</translation>
    </message>
    <message>
        <source>Draw &amp;into the picture:</source>
        <translation>&amp;Ins Bild zeichnen:</translation>
    </message>
    <message>
        <source>&amp;Keep sound as it is (Matroska)</source>
        <translation>Ton unverändert &amp;beibehalten (Matroska)</translation>
    </message>
    <message>
        <source>Matroska outputs copy the sound tracks instead of encoding them again</source>
        <translation>Matroska-Ausgaben kopieren die Tonspuren, statt sie neu zu kodieren</translation>
    </message>
    <message>
        <source>&amp;Rules</source>
        <translation>&amp;Regeln</translation>
    </message>
    <message>
        <source>The tracks the preferences&apos; rules choose</source>
        <translation>Die Spuren, die die Regeln der Einstellungen wählen</translation>
    </message>
    <message>
        <source>Tracks - %1</source>
        <translation>Spuren – %1</translation>
    </message>
    <message>
        <source>(nothing)</source>
        <translation>(nichts)</translation>
    </message>
    <message>
        <source>(no sound tracks)</source>
        <translation>(keine Tonspuren)</translation>
    </message>
    <message>
        <source>(no subtitles)</source>
        <translation>(keine Untertitel)</translation>
    </message>
</context>
<context>
    <name>TfrmTrim</name>
    <message>
        <source>Trim</source>
        <translation>Kürzen</translation>
    </message>
    <message>
        <source>Trim range</source>
        <translation>Kürzungsbereich</translation>
    </message>
    <message>
        <source>Drag the thumbs to the start and the end of the part to keep; Shift with the arrow keys moves the end</source>
        <translation>Die Regler an Anfang und Ende des zu behaltenden Teils ziehen; Umschalt mit den Pfeiltasten verschiebt das Ende</translation>
    </message>
    <message>
        <source>Trim start</source>
        <translation>Anfang</translation>
    </message>
    <message>
        <source>Trim end</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>Trim Start: </source>
        <translation>Anfang: </translation>
    </message>
    <message>
        <source>Trim End: </source>
        <translation>Ende: </translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>Stan&amp;dard</translation>
    </message>
    <message>
        <source>Keep the whole file</source>
        <translation>Die ganze Datei behalten</translation>
    </message>
    <message>
        <source>I / O: start / end here     Comma / Period: one picture back / forward     Space: play / pause</source>
        <translation>I / O: Anfang / Ende hier     Komma / Punkt: ein Bild zurück / vor     Leertaste: Wiedergabe / Pause</translation>
    </message>
</context>
<context>
    <name>TfrmWaterMark</name>
    <message>
        <source>Water Mark</source>
        <translation>Wasserzeichen</translation>
    </message>
    <message>
        <source>Watermark</source>
        <translation>Wasserzeichen</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Watermarks</source>
        <translation>Wasserzeichen</translation>
    </message>
    <message>
        <source>Watermark text</source>
        <translation>Wasserzeichentext</translation>
    </message>
    <message>
        <source>Add &amp;Text</source>
        <translation>&amp;Text hinzufügen</translation>
    </message>
    <message>
        <source>Add &amp;Image</source>
        <translation>&amp;Bild hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <source>Dow&amp;n</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>&amp;Horizontal Position:</source>
        <translation>&amp;Horizontale Position:</translation>
    </message>
    <message>
        <source>&amp;Vertical Position:</source>
        <translation>&amp;Vertikale Position:</translation>
    </message>
    <message>
        <source>T&amp;ransparency:</source>
        <translation>T&amp;ransparenz:</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Start time:</source>
        <translation>Startzeit:</translation>
    </message>
    <message>
        <source>Start time</source>
        <translation>Startzeit</translation>
    </message>
    <message>
        <source>Start one second later</source>
        <translation>Eine Sekunde später beginnen</translation>
    </message>
    <message>
        <source>Start one second earlier</source>
        <translation>Eine Sekunde früher beginnen</translation>
    </message>
    <message>
        <source>End Time:</source>
        <translation>Endzeit:</translation>
    </message>
    <message>
        <source>End time</source>
        <translation>Endzeit</translation>
    </message>
    <message>
        <source>End one second later</source>
        <translation>Eine Sekunde später enden</translation>
    </message>
    <message>
        <source>End one second earlier</source>
        <translation>Eine Sekunde früher enden</translation>
    </message>
    <message>
        <source>Time range</source>
        <translation>Zeitbereich</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>&amp;Font:</source>
        <translation>Schrift&amp;art:</translation>
    </message>
    <message>
        <source>Font &amp;Size:</source>
        <translation>&amp;Größe:</translation>
    </message>
    <message>
        <source>Font &amp;Color:</source>
        <translation>Schrift&amp;farbe:</translation>
    </message>
    <message>
        <source>&amp;Bold</source>
        <translation>F&amp;ett</translation>
    </message>
    <message>
        <source>Ita&amp;lic</source>
        <translation>&amp;Kursiv</translation>
    </message>
    <message>
        <source>Und&amp;erline</source>
        <translation>Unterstr&amp;ich</translation>
    </message>
    <message>
        <source>Stri&amp;keout</source>
        <translation>&amp;Durchstrich</translation>
    </message>
    <message>
        <source>Font background color</source>
        <translation>Hintergrundfarbe der Schrift</translation>
    </message>
    <message>
        <source>Back&amp;ground color</source>
        <translation>Hi&amp;ntergrund</translation>
    </message>
    <message>
        <source>Background color</source>
        <translation>Hintergrundfarbe</translation>
    </message>
    <message>
        <source>Trans&amp;parent</source>
        <translation>Trans&amp;parent</translation>
    </message>
    <message>
        <source>Add Text</source>
        <translation>Text hinzufügen</translation>
    </message>
    <message>
        <source>Add Image</source>
        <translation>Bild hinzufügen</translation>
    </message>
    <message>
        <source>Pictures (*.bmp *.png *.jpg *.jpeg);;Bitmap files (*.bmp);;All files (*)</source>
        <translation>Bilder (*.bmp *.png *.jpg *.jpeg);;Bitmap-Dateien (*.bmp);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>The media libraries cannot be loaded: %1</source>
        <translation>Die Medienbibliotheken können nicht geladen werden: %1</translation>
    </message>
    <message>
        <source>%1 cannot be played%2. Its watermarks are kept and can still be edited.</source>
        <translation>%1 kann nicht abgespielt werden%2. Die Wasserzeichen bleiben erhalten und können weiter bearbeitet werden.</translation>
    </message>
    <message>
        <source>This file has no pictures; the watermarks are placed on an empty frame.</source>
        <translation>Diese Datei hat keine Bilder; die Wasserzeichen werden auf einem leeren Bild platziert.</translation>
    </message>
</context>
<context>
    <name>TrackRules</name>
    <message>
        <source>unknown language</source>
        <translation>unbekannte Sprache</translation>
    </message>
    <message>
        <source>%1 channels</source>
        <translation>%1 Kanäle</translation>
    </message>
    <message>
        <source>%1 keeps one sound track: the first one checked.</source>
        <translation>%1 behält eine Tonspur: die erste markierte.</translation>
    </message>
    <message>
        <source>%1 holds no subtitles; one can be drawn into the picture.</source>
        <translation>%1 enthält keine Untertitel; einer kann ins Bild gezeichnet werden.</translation>
    </message>
    <message>
        <source>%1 holds no subtitles.</source>
        <translation>%1 enthält keine Untertitel.</translation>
    </message>
    <message>
        <source>%1 keeps text subtitles as %2; picture subtitles can only be drawn into the picture.</source>
        <translation>%1 behält Textuntertitel als %2; Bilduntertitel können nur ins Bild gezeichnet werden.</translation>
    </message>
    <message>
        <source>%1 copies the pictures as they are: nothing can be drawn into them.</source>
        <translation>%1 kopiert die Bilder unverändert: es kann nichts hineingezeichnet werden.</translation>
    </message>
</context>
<context>
    <name>ZoomMode</name>
    <message>
        <source>Full screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Letterbox</source>
        <translation>Letterbox</translation>
    </message>
    <message>
        <source>Pan and Scan</source>
        <translation>Pan &amp; Scan</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>Zentriert</translation>
    </message>
</context>
</TS>
