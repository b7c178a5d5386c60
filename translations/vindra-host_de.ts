<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>HostMain</name>
    <message>
        <source>module language: %1 (%2)</source>
        <translation>Sprache des Moduls: %1 (%2)</translation>
    </message>
    <message>
        <source>error: this process may open only %1 files at once (ulimit -n); the host needs at least %2</source>
        <translation>Fehler: dieser Prozess darf nur %1 Dateien gleichzeitig öffnen (ulimit -n); der Host braucht mindestens %2</translation>
    </message>
    <message>
        <source>no display (DISPLAY and WAYLAND_DISPLAY are not set); to run without one: %1 -platform offscreen ...</source>
        <translation>kein Bildschirm (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt); ohne Bildschirm: %1 -platform offscreen ...</translation>
    </message>
    <message>
        <source>no display (DISPLAY and WAYLAND_DISPLAY are not set): the window needs one; to sweep without one: %1 /AUTO --quit-after-create</source>
        <translation>kein Bildschirm (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt): das Fenster braucht einen; für einen Durchlauf ohne Bildschirm: %1 /AUTO --quit-after-create</translation>
    </message>
</context>
<context>
    <name>HostWindow</name>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1: swept %2, answered %3, silent %4 in %5</source>
        <translation>%1: %2 geprüft, %3 geantwortet, %4 still in %5</translation>
    </message>
    <message>
        <source>%1: swept %2, answered %3, present without echo %4, silent %5 in %6</source>
        <translation>%1: %2 geprüft, %3 geantwortet, %4 ohne Echo anwesend, %5 still in %6</translation>
    </message>
    <message>
        <source>Sweep ended</source>
        <translation>Durchlauf beendet</translation>
    </message>
    <message>
        <source>Sweep stopped</source>
        <translation>Durchlauf abgebrochen</translation>
    </message>
    <message>
        <source>&amp;Module</source>
        <translation>&amp;Modul</translation>
    </message>
    <message>
        <source>Module</source>
        <translation>Modul</translation>
    </message>
    <message>
        <source>&amp;Show the module window</source>
        <translation>Modulfenster &amp;zeigen</translation>
    </message>
    <message>
        <source>&amp;Bring it to the front</source>
        <translation>In den &amp;Vordergrund holen</translation>
    </message>
    <message>
        <source>Brought the module window to the front.</source>
        <translation>Das Modulfenster wurde in den Vordergrund geholt.</translation>
    </message>
    <message>
        <source>Mo&amp;ve the module window...</source>
        <translation>Modulfenster &amp;verschieben...</translation>
    </message>
    <message>
        <source>&amp;Resize the module window...</source>
        <translation>Größe des Modulfensters &amp;ändern...</translation>
    </message>
    <message>
        <source>S&amp;ave changes</source>
        <translation>Änderungen &amp;speichern</translation>
    </message>
    <message>
        <source>&amp;Close the module window</source>
        <translation>Modulfenster sch&amp;ließen</translation>
    </message>
    <message>
        <source>Closed the module window.</source>
        <translation>Das Modulfenster wurde geschlossen.</translation>
    </message>
    <message>
        <source>&amp;Free the module window</source>
        <translation>Modulfenster &amp;freigeben</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About Vindra</source>
        <translation>&amp;Über Vindra</translation>
    </message>
    <message>
        <source>&lt;p&gt;Vindra probes IPv4 address ranges and reports the addresses that stopped answering. It works in a window of its own, beside this one.&lt;/p&gt;&lt;p&gt;The &lt;b&gt;Module&lt;/b&gt; menu shows, moves, resizes and closes that window and saves a pending range entry. &lt;b&gt;Ctrl+Q&lt;/b&gt; quits.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Vindra prüft IPv4-Adressbereiche und meldet die Adressen, die nicht mehr antworten. Es arbeitet in einem eigenen Fenster neben diesem.&lt;/p&gt;&lt;p&gt;Das Menü &lt;b&gt;Modul&lt;/b&gt; zeigt, verschiebt, vergrößert und schließt dieses Fenster und speichert einen offenen Bereichseintrag. &lt;b&gt;Strg+Q&lt;/b&gt; beendet.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>History file: %1</source>
        <translation>Historiendatei: %1</translation>
    </message>
    <message>
        <source>The module window asked to switch windows.</source>
        <translation>Das Modulfenster hat um einen Fensterwechsel gebeten.</translation>
    </message>
    <message>
        <source>There is no module window; Show the module window opens a new one.</source>
        <translation>Es gibt kein Modulfenster; „Modulfenster zeigen“ öffnet ein neues.</translation>
    </message>
    <message>
        <source>Showed the module window.</source>
        <translation>Das Modulfenster wurde gezeigt.</translation>
    </message>
    <message>
        <source>Opened a new module window.</source>
        <translation>Ein neues Modulfenster wurde geöffnet.</translation>
    </message>
    <message>
        <source>Move the module window</source>
        <translation>Modulfenster verschieben</translation>
    </message>
    <message>
        <source>Left edge:</source>
        <translation>Linker Rand:</translation>
    </message>
    <message>
        <source>Top edge:</source>
        <translation>Oberer Rand:</translation>
    </message>
    <message>
        <source>Moved the module window to %1, %2.</source>
        <translation>Das Modulfenster wurde nach %1, %2 verschoben.</translation>
    </message>
    <message>
        <source>Resize the module window</source>
        <translation>Größe des Modulfensters ändern</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>Breite:</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>Höhe:</translation>
    </message>
    <message>
        <source>Resized the module window to %1 x %2.</source>
        <translation>Das Modulfenster hat jetzt die Größe %1 x %2.</translation>
    </message>
    <message>
        <source>The module saved its changes.</source>
        <translation>Das Modul hat seine Änderungen gespeichert.</translation>
    </message>
    <message>
        <source>The module did not save its changes.</source>
        <translation>Das Modul hat seine Änderungen nicht gespeichert.</translation>
    </message>
    <message>
        <source>Freed the module window.</source>
        <translation>Das Modulfenster wurde freigegeben.</translation>
    </message>
    <message>
        <source>The module could not free its window.</source>
        <translation>Das Modul konnte sein Fenster nicht freigeben.</translation>
    </message>
    <message>
        <source>About Vindra</source>
        <translation>Über Vindra</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Vindra %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;An IPv4 address prober: it sends one echo request to every address of the ticked ranges, looks up each address&apos;s name, keeps the date of each address&apos;s last answer and reports the addresses that have been silent for a number of days.&lt;/p&gt;&lt;p&gt;This program is the host: it loads the module Vindra.so and speaks to its window.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Vindra %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Ein Prüfer für IPv4-Adressen: Er sendet eine Echo-Anfrage an jede Adresse der angehakten Bereiche, löst den Namen jeder Adresse auf, merkt sich das Datum der letzten Antwort jeder Adresse und meldet die Adressen, die seit einer Anzahl von Tagen still sind.&lt;/p&gt;&lt;p&gt;Dieses Programm ist der Host: Es lädt das Modul Vindra.so und spricht mit seinem Fenster.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Defaults requested</source>
        <translation>Standardwerte angefordert</translation>
    </message>
    <message>
        <source>No defaults requested</source>
        <translation>Keine Standardwerte angefordert</translation>
    </message>
    <message>
        <source> · The module reports changes</source>
        <translation> · Das Modul meldet Änderungen</translation>
    </message>
</context>
<context>
    <name>Unattended</name>
    <message>
        <source>The summary line cannot be written to the output stream: %1</source>
        <translation>Die Zusammenfassung kann nicht in die Ausgabe geschrieben werden: %1</translation>
    </message>
    <message>
        <source> (answered No)</source>
        <translation> (mit Nein beantwortet)</translation>
    </message>
    <message>
        <source>open dialog answered Cancel</source>
        <translation>Öffnen-Dialog mit Abbrechen beantwortet</translation>
    </message>
    <message>
        <source>save dialog answered Cancel</source>
        <translation>Speichern-Dialog mit Abbrechen beantwortet</translation>
    </message>
</context>
</TS>
