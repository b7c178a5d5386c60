<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>DateTime</name>
    <message>
        <source>An invalid date and time has no text</source>
        <translation>Ein ungültiges Datum mit Uhrzeit hat keinen Text</translation>
    </message>
    <message>
        <source>%1 has no local time</source>
        <translation>%1 hat keine Ortszeit</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid date and time</source>
        <translation>&quot;%1&quot; ist kein gültiges Datum mit Uhrzeit</translation>
    </message>
</context>
<context>
    <name>File</name>
    <message>
        <source>%1... (%2 characters in all)</source>
        <translation>%1... (%2 Zeichen insgesamt)</translation>
    </message>
    <message>
        <source>a FIFO</source>
        <translation>ein FIFO</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>ein Ordner</translation>
    </message>
    <message>
        <source>a character device</source>
        <translation>ein zeichenorientiertes Gerät</translation>
    </message>
    <message>
        <source>a block device</source>
        <translation>ein blockorientiertes Gerät</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>ein Socket</translation>
    </message>
    <message>
        <source>no regular file</source>
        <translation>keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>Cannot read the file %1</source>
        <translation>Die Datei %1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Cannot write the file %1</source>
        <translation>Die Datei %1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>Datei oder Ordner nicht gefunden</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>Kein Platz mehr auf dem Gerät</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>Speicherkontingent überschritten</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Das Dateisystem ist schreibgeschützt</translation>
    </message>
    <message>
        <source>A part of the path is not a folder</source>
        <translation>Ein Teil des Pfades ist kein Ordner</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>Der Dateiname ist zu lang</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Ein-/Ausgabefehler</translation>
    </message>
    <message>
        <source>%1: it is %2, not a file</source>
        <translation>%1: sie ist %2, keine Datei</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Byte</translation>
    </message>
    <message>
        <source>%1: it is a link to %2, which does not exist</source>
        <translation>%1: sie ist ein Verweis auf %2, das es nicht gibt</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: it is larger than %2, the most that is read</source>
        <translation>%1: sie ist größer als %2, das Höchste, das gelesen wird</translation>
    </message>
    <message>
        <source>%1: it is read-only</source>
        <translation>%1: sie ist schreibgeschützt</translation>
    </message>
    <message>
        <source>%1: %2 is a link owned by %3 in a folder that others may write, and such a link is not followed</source>
        <translation>%1: %2 ist ein Verweis von %3 in einem Ordner, in den andere schreiben dürfen, und einem solchen Verweis wird nicht gefolgt</translation>
    </message>
</context>
<context>
    <name>Guard</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>The history file %1 stays locked by another process</source>
        <translation>Die Historiendatei %1 bleibt von einem anderen Prozess gesperrt</translation>
    </message>
    <message>
        <source>The sweep went on: where the address answered, its new answer time was recorded; where it was silent, the stored text was kept as it stands.</source>
        <translation>Der Durchlauf ging weiter: Wo die Adresse geantwortet hat, wurde ihre neue Antwortzeit eingetragen; wo sie still blieb, blieb der gespeicherte Text unverändert.</translation>
    </message>
    <message>
        <source>No login locale names a date format, so each run writes and reads dates in the locale it was started with: LC_TIME in &quot;%1&quot; makes every run of this user agree.</source>
        <translation>Keine Anmelde-Locale nennt ein Datumsformat, daher schreibt und liest jeder Lauf Datumsangaben in der Locale, mit der er gestartet wurde: LC_TIME in &quot;%1&quot; lässt alle Läufe dieses Benutzers übereinstimmen.</translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation> und %1 weitere</translation>
    </message>
    <message>
        <source>1 stored last answer in the history file &quot;%1&quot; cannot be read as a date and time: %2.</source>
        <translation>1 gespeicherte letzte Antwort in der Historiendatei &quot;%1&quot; kann nicht als Datum mit Uhrzeit gelesen werden: %2.</translation>
    </message>
    <message>
        <source>%1 stored last answers in the history file &quot;%2&quot; cannot be read as a date and time: %3.</source>
        <translation>%1 gespeicherte letzte Antworten in der Historiendatei &quot;%2&quot; können nicht als Datum mit Uhrzeit gelesen werden: %3.</translation>
    </message>
</context>
<context>
    <name>HistoryDb</name>
    <message>
        <source>--db does not read as a connection string: %1</source>
        <translation>--db lässt sich nicht als Verbindungszeichenkette lesen: %1</translation>
    </message>
    <message>
        <source>--db carries a password, which every user of this machine can read in the process list; put it into ~/.pgpass (mode 0600), the file PGPASSFILE names, or a service of PGSERVICEFILE instead</source>
        <translation>--db enthält ein Passwort, das jeder Benutzer dieses Rechners in der Prozessliste lesen kann; tragen Sie es stattdessen in ~/.pgpass (Modus 0600), in die Datei, die PGPASSFILE nennt, oder in einen Dienst von PGSERVICEFILE ein</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>kein Speicher mehr frei</translation>
    </message>
    <message>
        <source>cannot reach the database server %1: %2</source>
        <translation>der Datenbankserver %1 ist nicht erreichbar: %2</translation>
    </message>
    <message>
        <source>socket %1</source>
        <translation>Socket %1</translation>
    </message>
    <message>
        <source>%1 port %2, database %3</source>
        <translation>%1 Port %2, Datenbank %3</translation>
    </message>
    <message>
        <source>lost the connection to the database server %1 during %2: %3</source>
        <translation>die Verbindung zum Datenbankserver %1 brach während %2 ab: %3</translation>
    </message>
    <message>
        <source>the database server %1 refused %2: %3</source>
        <translation>der Datenbankserver %1 hat %2 abgelehnt: %3</translation>
    </message>
    <message>
        <source>%1: the %2 of %3 holds a NUL, which the database cannot store; it is stored with U+FFFD in its place</source>
        <translation>%1: %2 von %3 enthält ein NUL, das die Datenbank nicht speichern kann; an seiner Stelle wird U+FFFD gespeichert</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; is no IPv4 address as the sweep writes it; it was not pushed</source>
        <translation>%1: &quot;%2&quot; ist keine IPv4-Adresse, wie der Durchlauf sie schreibt; sie wurde nicht übertragen</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; is no IPv4 address as the sweep writes it; its row was not pushed</source>
        <translation>%1: &quot;%2&quot; ist keine IPv4-Adresse, wie der Durchlauf sie schreibt; ihre Zeile wurde nicht übertragen</translation>
    </message>
    <message>
        <source>%1: the MAC address &quot;%2&quot; of %3 does not read; it was not pushed</source>
        <translation>%1: die MAC-Adresse &quot;%2&quot; von %3 lässt sich nicht lesen; sie wurde nicht übertragen</translation>
    </message>
    <message>
        <source>push needs at least one history file or results file</source>
        <translation>push braucht mindestens eine Historiendatei oder Ergebnisdatei</translation>
    </message>
    <message>
        <source>--site needs a name</source>
        <translation>--site braucht einen Namen</translation>
    </message>
    <message>
        <source>vindra-history: pushed %1 rows of %2 files as site %3 to %4
</source>
        <translation>vindra-history: %1 Zeilen aus %2 Dateien als Standort %3 nach %4 übertragen
</translation>
    </message>
    <message>
        <source>the database server %1 holds no pushed sweeps: vindra-history push makes its tables</source>
        <translation>der Datenbankserver %1 enthält keine übertragenen Durchläufe: vindra-history push legt seine Tabellen an</translation>
    </message>
    <message>
        <source>the database server %1 holds the tables of version %2, made by a later vindra-history; this one knows version %3 and leaves them alone</source>
        <translation>der Datenbankserver %1 enthält die Tabellen der Version %2, angelegt von einem neueren vindra-history; dieses kennt Version %3 und lässt sie unverändert</translation>
    </message>
    <message>
        <source>the database server %1 holds the tables of version %2; this vindra-history needs version %3, to which one push by the tables&apos; owner takes them (%4)</source>
        <translation>der Datenbankserver %1 enthält die Tabellen der Version %2; dieses vindra-history braucht Version %3, auf die ein push des Eigentümers der Tabellen sie bringt (%4)</translation>
    </message>
</context>
<context>
    <name>HistoryTool</name>
    <message>
        <source>%1 (vindra-history --help tells how)</source>
        <translation>%1 (vindra-history --help sagt, wie)</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 braucht einen Wert</translation>
    </message>
    <message>
        <source>--days takes a whole number from 0 up, not &quot;%1&quot;</source>
        <translation>--days nimmt eine ganze Zahl ab 0, nicht &quot;%1&quot;</translation>
    </message>
    <message>
        <source>--format is text, csv or json, not &quot;%1&quot;</source>
        <translation>--format ist text, csv oder json, nicht &quot;%1&quot;</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;</source>
        <translation>unbekannte Option &quot;%1&quot;</translation>
    </message>
    <message>
        <source>report needs at least one history file</source>
        <translation>report braucht mindestens eine Historiendatei</translation>
    </message>
    <message>
        <source>%1  never answered</source>
        <translation>%1  hat nie geantwortet</translation>
    </message>
    <message>
        <source>%1  last answer %2, 1 day ago</source>
        <translation>%1  letzte Antwort %2, vor 1 Tag</translation>
    </message>
    <message>
        <source>%1  last answer %2, %3 days ago</source>
        <translation>%1  letzte Antwort %2, vor %3 Tagen</translation>
    </message>
    <message>
        <source>changes compares two results files, OLD and NEW</source>
        <translation>changes vergleicht zwei Ergebnisdateien, ALT und NEU</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(keiner)</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1: Diese Datei gibt es nicht</translation>
    </message>
    <message>
        <source>%1:%2: the last answer &quot;%3&quot; of %4 cannot be read as a date and time; this file gives %4 no line</source>
        <translation>%1:%2: die letzte Antwort &quot;%3&quot; von %4 kann nicht als Datum mit Uhrzeit gelesen werden; diese Datei gibt %4 keine Zeile</translation>
    </message>
    <message>
        <source>Usage: vindra-history report [--days N] [--never] [--format text|csv|json] FILE...
       vindra-history report --db CONNINFO [--site NAME] [--days N] [--never] [--format ...]
       vindra-history changes [--format text|csv|json] OLD NEW
       vindra-history push --db CONNINFO [--site NAME] FILE...

report   lists each address of the answer history files (merged by the latest answer)
         silent for more than N days (default 60), with its last answer and the days
         since; --never adds the addresses that never answered.
changes  compares two results files (.csv or .jsonl, as vindra-host --results writes
         them): addresses that answer now and did not (new), that answered and do not
         (gone), whose name changed (name) and whose MAC address changed (mac).
push     merges history files and results files into a PostgreSQL database (CONNINFO
         as libpq reads it, without a password: ~/.pgpass or PGPASSFILE holds that), as
         site NAME (default: this machine&apos;s host name); report --db lists from there.

Exit status: 0 something listed (or pushed), 1 nothing found, 2 failure, 3 the database
could not be reached (nothing written), 4 pushed, but lines named were left out.
</source>
        <translation>Aufruf: vindra-history report [--days N] [--never] [--format text|csv|json] DATEI...
        vindra-history report --db VERBINDUNG [--site NAME] [--days N] [--never] [--format ...]
        vindra-history changes [--format text|csv|json] ALT NEU
        vindra-history push --db VERBINDUNG [--site NAME] DATEI...

report   listet jede Adresse der Historiendateien (nach der letzten Antwort vereint), die
         seit mehr als N Tagen (Vorgabe 60) still ist, mit ihrer letzten Antwort und den
         Tagen seither; --never fügt die Adressen hinzu, die nie geantwortet haben.
changes  vergleicht zwei Ergebnisdateien (.csv oder .jsonl, wie vindra-host --results sie
         schreibt): Adressen, die jetzt antworten und es nicht taten (new), die antworteten
         und es nicht mehr tun (gone), deren Name sich geändert hat (name) und deren
         MAC-Adresse sich geändert hat (mac).
push     überträgt Historiendateien und Ergebnisdateien in eine PostgreSQL-Datenbank
         (VERBINDUNG, wie libpq sie liest, ohne Passwort: das steht in ~/.pgpass oder
         PGPASSFILE), als Standort NAME (Vorgabe: der Rechnername); report --db listet von dort.

Exit-Status: 0 etwas gelistet (oder übertragen), 1 nichts gefunden, 2 Fehler, 3 die Datenbank
war nicht erreichbar (nichts geschrieben), 4 übertragen, aber genannte Zeilen ausgelassen.
</translation>
    </message>
    <message>
        <source>report --db reads the database, not files</source>
        <translation>report --db liest die Datenbank, keine Dateien</translation>
    </message>
    <message>
        <source>push needs --db CONNINFO</source>
        <translation>push braucht --db VERBINDUNG</translation>
    </message>
    <message>
        <source>no command: report, changes or push</source>
        <translation>kein Befehl: report, changes oder push</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;: report, changes or push</source>
        <translation>unbekannter Befehl &quot;%1&quot;: report, changes oder push</translation>
    </message>
</context>
<context>
    <name>Ini</name>
    <message>
        <source>The key name %1 cannot be written to the file %2</source>
        <translation>Der Schlüsselname %1 kann nicht in die Datei %2 geschrieben werden</translation>
    </message>
    <message>
        <source>The section name %1 cannot be written to the file %2</source>
        <translation>Der Abschnittsname %1 kann nicht in die Datei %2 geschrieben werden</translation>
    </message>
    <message>
        <source>The value of %1 holds a line break and cannot be written to the file %2</source>
        <translation>Der Wert von %1 enthält einen Zeilenumbruch und kann nicht in die Datei %2 geschrieben werden</translation>
    </message>
    <message>
        <source>The value of %1 holds a lone UTF-16 surrogate, which has no UTF-8 form, and cannot be written to the file %2</source>
        <translation>Der Wert von %1 enthält ein einzelnes UTF-16-Ersatzzeichen, das keine UTF-8-Form hat, und kann nicht in die Datei %2 geschrieben werden</translation>
    </message>
    <message>
        <source>Cannot read the file %1: it holds a NUL byte, so it is no text in the locale&apos;s encoding</source>
        <translation>Die Datei %1 kann nicht gelesen werden: sie enthält ein NUL-Byte und ist daher kein Text in der Kodierung des Gebietsschemas</translation>
    </message>
    <message>
        <source>The value of %1 holds U+0000, which would make the whole file unreadable as text, and cannot be written to the file %2</source>
        <translation>Der Wert von %1 enthält U+0000, was die ganze Datei als Text unlesbar machen würde, und kann nicht in die Datei %2 geschrieben werden</translation>
    </message>
</context>
<context>
    <name>Layout</name>
    <message>
        <source>Control %1 has no parent to be placed in</source>
        <translation>Das Steuerelement %1 hat kein Elternelement, in dem es platziert werden kann</translation>
    </message>
    <message>
        <source>Control %1 was never placed</source>
        <translation>Das Steuerelement %1 wurde nie platziert</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made: %2</source>
        <translation>Der Ordner %1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made: %2: %3</source>
        <translation>Der Ordner %1 kann nicht angelegt werden: %2: %3</translation>
    </message>
</context>
<context>
    <name>LoginLocale</name>
    <message>
        <source>%1; it is left out</source>
        <translation>%1; sie wird übergangen</translation>
    </message>
    <message>
        <source>none is set</source>
        <translation>keine ist gesetzt</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>aus %1</translation>
    </message>
    <message>
        <source>dates: %1 (%2)
</source>
        <translation>Datumsangaben: %1 (%2)
</translation>
    </message>
    <message>
        <source>language: %1 (%2)
</source>
        <translation>Sprache: %1 (%2)
</translation>
    </message>
    <message>
        <source>left out: %1
</source>
        <translation>übergangen: %1
</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>A window needs an owner and a window procedure</source>
        <translation>Ein Fenster braucht einen Besitzer und eine Fensterprozedur</translation>
    </message>
</context>
<context>
    <name>Net</name>
    <message>
        <source>The echo request to %1 cannot be sent: 65536 requests are under way.</source>
        <translation>Die Echo-Anfrage an %1 kann nicht gesendet werden: 65536 Anfragen sind unterwegs.</translation>
    </message>
    <message>
        <source>No ICMP socket can be prepared for the echo request to %1: %2 is refused: %3.</source>
        <translation>Für die Echo-Anfrage an %1 kann kein ICMP-Socket vorbereitet werden: %2 wird abgelehnt: %3.</translation>
    </message>
    <message>
        <source>The echo request to %1 cannot be sent: the %2 %3 is refused: %4.</source>
        <translation>Die Echo-Anfrage an %1 kann nicht gesendet werden: %2 %3 wird abgelehnt: %4.</translation>
    </message>
    <message>
        <source>The echo request to %1 cannot be sent: this program may open neither an ICMP datagram socket nor a raw socket, and the socket helper gives it none. %2</source>
        <translation>Die Echo-Anfrage an %1 kann nicht gesendet werden: Dieses Programm darf weder einen ICMP-Datagramm-Socket noch einen Raw-Socket öffnen, und der Socket-Helfer gibt ihm keinen. %2</translation>
    </message>
    <message>
        <source>No ICMP socket can be opened for the echo request to %1: %2.</source>
        <translation>Für die Echo-Anfrage an %1 kann kein ICMP-Socket geöffnet werden: %2.</translation>
    </message>
    <message>
        <source>The socket helper %1 gave no raw ICMP socket: %2.</source>
        <translation>Der Socket-Helfer %1 hat keinen Raw-ICMP-Socket geliefert: %2.</translation>
    </message>
    <message>
        <source>its path is not absolute</source>
        <translation>sein Pfad ist nicht absolut</translation>
    </message>
    <message>
        <source>no socket pair: %1</source>
        <translation>kein Socket-Paar: %1</translation>
    </message>
    <message>
        <source>no pipe: %1</source>
        <translation>keine Pipe: %1</translation>
    </message>
    <message>
        <source>no descriptor for it: %1</source>
        <translation>kein Deskriptor dafür: %1</translation>
    </message>
    <message>
        <source>it cannot be started: %1</source>
        <translation>er kann nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>it did not end within %1 seconds</source>
        <translation>er hat sich nicht innerhalb von %1 Sekunden beendet</translation>
    </message>
    <message>
        <source>its end could not be seen%1</source>
        <translation>sein Ende war nicht zu erkennen%1</translation>
    </message>
    <message>
        <source>it was ended by signal %1%2</source>
        <translation>er wurde durch das Signal %1 beendet%2</translation>
    </message>
    <message>
        <source>it ended with exit code %1%2</source>
        <translation>er endete mit dem Exit-Code %1%2</translation>
    </message>
    <message>
        <source>it sent no socket%1</source>
        <translation>er hat keinen Socket gesendet%1</translation>
    </message>
    <message>
        <source>what it sent is no raw ICMP socket</source>
        <translation>was er gesendet hat, ist kein Raw-ICMP-Socket</translation>
    </message>
    <message>
        <source>or install the socket helper %1 (it is missing) and give it raw sockets with: %2</source>
        <translation>oder installieren Sie den Socket-Helfer %1 (er fehlt) und geben Sie ihm Raw-Sockets mit: %2</translation>
    </message>
    <message>
        <source>or give the socket helper raw sockets with: %1</source>
        <translation>oder geben Sie dem Socket-Helfer Raw-Sockets mit: %1</translation>
    </message>
    <message>
        <source>Allow ICMP datagram sockets for the program&apos;s group (id %1) with: sudo sysctl -w net.ipv4.ping_group_range=&quot;0 2147483647&quot; (for good: the line net.ipv4.ping_group_range = 0 2147483647 in a file in /etc/sysctl.d/), %2</source>
        <translation>Erlauben Sie ICMP-Datagramm-Sockets für die Gruppe des Programms (ID %1) mit: sudo sysctl -w net.ipv4.ping_group_range=&quot;0 2147483647&quot; (dauerhaft: die Zeile net.ipv4.ping_group_range = 0 2147483647 in einer Datei in /etc/sysctl.d/), %2</translation>
    </message>
    <message>
        <source>%1 cannot be started: no thread is available (error %2).</source>
        <translation>%1 kann nicht gestartet werden: Es ist kein Thread verfügbar (Fehler %2).</translation>
    </message>
    <message>
        <source>%1 (error %2)</source>
        <translation>%1 (Fehler %2)</translation>
    </message>
    <message>
        <source>The %1 %2 cannot be sent: it must lie between %3 and %4.</source>
        <translation>%1 %2 kann nicht gesendet werden: Der Wert muss zwischen %3 und %4 liegen.</translation>
    </message>
    <message>
        <source>The echo request to %1 cannot be sent: the ping component is busy with an earlier one.</source>
        <translation>Die Echo-Anfrage an %1 kann nicht gesendet werden: Die Ping-Komponente ist mit einer früheren beschäftigt.</translation>
    </message>
    <message>
        <source>The echo request to &quot;%1&quot; cannot be sent: it is not a dotted IPv4 address.</source>
        <translation>Die Echo-Anfrage an &quot;%1&quot; kann nicht gesendet werden: Das ist keine IPv4-Adresse in Punktschreibweise.</translation>
    </message>
    <message>
        <source>The reverse name look-up of %1</source>
        <translation>Die Rückwärtsauflösung des Namens von %1</translation>
    </message>
    <message>
        <source>The name look-up of &quot;%1&quot;</source>
        <translation>Die Namensauflösung von &quot;%1&quot;</translation>
    </message>
    <message>
        <source>The reverse name look-up of &quot;%1&quot; cannot be started: it is not a dotted IPv4 address (error %2).</source>
        <translation>Die Rückwärtsauflösung des Namens von &quot;%1&quot; kann nicht gestartet werden: Das ist keine IPv4-Adresse in Punktschreibweise (Fehler %2).</translation>
    </message>
    <message>
        <source>non-blocking mode</source>
        <translation>der nicht blockierende Modus</translation>
    </message>
    <message>
        <source>close-on-exec</source>
        <translation>close-on-exec</translation>
    </message>
    <message>
        <source>the receive timestamp</source>
        <translation>der Empfangszeitstempel</translation>
    </message>
    <message>
        <source>type of service 0</source>
        <translation>Type of Service 0</translation>
    </message>
    <message>
        <source>time to live</source>
        <translation>Die Lebensdauer (TTL)</translation>
    </message>
    <message>
        <source>path MTU mode</source>
        <translation>der Path-MTU-Modus</translation>
    </message>
    <message>
        <source>data size</source>
        <translation>Die Datengröße</translation>
    </message>
    <message>
        <source>time-out</source>
        <translation>Die Wartezeit</translation>
    </message>
    <message>
        <source>flags byte</source>
        <translation>Das Flag-Byte</translation>
    </message>
    <message>
        <source>The reverse name look-up of %1 cannot be started: %2</source>
        <translation>Die Rückwärtsauflösung des Namens von %1 kann nicht gestartet werden: %2</translation>
    </message>
    <message>
        <source>The reverse name look-up of %1 cannot be started: no timer (%2).</source>
        <translation>Die Rückwärtsauflösung des Namens von %1 kann nicht gestartet werden: kein Timer (%2).</translation>
    </message>
    <message>
        <source>host names through the C library: %1</source>
        <translation>Hostnamen über die C-Bibliothek: %1</translation>
    </message>
    <message>
        <source>the hosts line of nsswitch.conf is one only the C library reads</source>
        <translation>die hosts-Zeile der nsswitch.conf kann nur die C-Bibliothek lesen</translation>
    </message>
    <message>
        <source>nsswitch.conf names %1</source>
        <translation>nsswitch.conf nennt %1</translation>
    </message>
</context>
<context>
    <name>PlainTextView</name>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Einf&amp;ügen</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>Wieder&amp;herstellen</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Ausschneiden</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
</context>
<context>
    <name>Range</name>
    <message>
        <source>The range %1 cannot be probed: it holds the control character U+%2.</source>
        <translation>Der Bereich %1 kann nicht geprüft werden: Er enthält das Steuerzeichen U+%2.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IPv4 address: it does not hold three dots.</source>
        <translation>&quot;%1&quot; ist keine IPv4-Adresse: Sie enthält keine drei Punkte.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IPv4 address: &quot;%2&quot; is not a whole number.</source>
        <translation>&quot;%1&quot; ist keine IPv4-Adresse: &quot;%2&quot; ist keine ganze Zahl.</translation>
    </message>
    <message>
        <source>The range %1 cannot be probed: its start lies above its end.</source>
        <translation>Der Bereich %1 kann nicht geprüft werden: Sein Anfang liegt über seinem Ende.</translation>
    </message>
    <message>
        <source>The range %1 cannot be probed: the octet %2 lies outside 0..255.</source>
        <translation>Der Bereich %1 kann nicht geprüft werden: Das Oktett %2 liegt außerhalb von 0..255.</translation>
    </message>
</context>
<context>
    <name>Registry</name>
    <message>
        <source>Cannot create the folder %1 for the registry file %2</source>
        <translation>Der Ordner %1 für die Registry-Datei %2 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>A registry key needs a path</source>
        <translation>Ein Registry-Schlüssel braucht einen Pfad</translation>
    </message>
    <message>
        <source>The registry key %1 does not exist</source>
        <translation>Den Registry-Schlüssel %1 gibt es nicht</translation>
    </message>
    <message>
        <source>The value %1 of key %2 does not exist</source>
        <translation>Den Wert %1 des Schlüssels %2 gibt es nicht</translation>
    </message>
    <message>
        <source>The value %1 of key %2 is not a 32-bit integer</source>
        <translation>Der Wert %1 des Schlüssels %2 ist keine 32-Bit-Ganzzahl</translation>
    </message>
    <message>
        <source>The value %1 of key %2 is not a string</source>
        <translation>Der Wert %1 des Schlüssels %2 ist keine Zeichenkette</translation>
    </message>
    <message>
        <source>The registry store %1 cannot be shown: the program %2 could not be started. It comes with the package xdg-utils.</source>
        <translation>Der Registry-Speicher %1 kann nicht angezeigt werden: Das Programm %2 konnte nicht gestartet werden. Es gehört zum Paket xdg-utils.</translation>
    </message>
</context>
<context>
    <name>Report</name>
    <message>
        <source>The report lists every other address; these have no line.</source>
        <translation>Der Report führt jede andere Adresse auf; diese haben keine Zeile.</translation>
    </message>
</context>
<context>
    <name>Results</name>
    <message>
        <source>a quoted field is never closed</source>
        <translation>ein Feld in Anführungszeichen wird nie geschlossen</translation>
    </message>
    <message>
        <source>text after the closing quote of a field</source>
        <translation>Text nach dem schließenden Anführungszeichen eines Feldes</translation>
    </message>
    <message>
        <source>a quote inside a field that is not quoted</source>
        <translation>ein Anführungszeichen in einem Feld ohne Anführungszeichen</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is no ISO 8601 date and time</source>
        <translation>%1 &quot;%2&quot; ist kein Datum mit Uhrzeit nach ISO 8601</translation>
    </message>
    <message>
        <source>the address is empty</source>
        <translation>die Adresse ist leer</translation>
    </message>
    <message>
        <source>unknown status &quot;%1&quot;</source>
        <translation>unbekannter Status &quot;%1&quot;</translation>
    </message>
    <message>
        <source>response_ms &quot;%1&quot; is no number</source>
        <translation>response_ms &quot;%1&quot; ist keine Zahl</translation>
    </message>
    <message>
        <source>the header row is not &quot;%1&quot;</source>
        <translation>die Kopfzeile ist nicht &quot;%1&quot;</translation>
    </message>
    <message>
        <source>%1 columns, not %2</source>
        <translation>%1 Spalten, nicht %2</translation>
    </message>
    <message>
        <source>no JSON: %1</source>
        <translation>kein JSON: %1</translation>
    </message>
    <message>
        <source>no JSON object</source>
        <translation>kein JSON-Objekt</translation>
    </message>
    <message>
        <source>no &quot;%1&quot;</source>
        <translation>kein &quot;%1&quot;</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is neither text, number nor null</source>
        <translation>&quot;%1&quot; ist weder Text noch Zahl noch null</translation>
    </message>
    <message>
        <source>The results file &quot;%1&quot; must end in .csv or .jsonl.</source>
        <translation>Der Name der Ergebnisdatei &quot;%1&quot; muss auf .csv oder .jsonl enden.</translation>
    </message>
    <message>
        <source>%1: a results file ends in .csv or .jsonl</source>
        <translation>%1: Eine Ergebnisdatei endet auf .csv oder .jsonl</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1: Diese Datei gibt es nicht</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>The settings cannot be read, the built-in values are used.
%1</source>
        <translation>Die Einstellungen können nicht gelesen werden, die eingebauten Werte werden verwendet.
%1</translation>
    </message>
    <message>
        <source>The settings cannot be stored, the built-in values are used.
%1</source>
        <translation>Die Einstellungen können nicht gespeichert werden, die eingebauten Werte werden verwendet.
%1</translation>
    </message>
</context>
<context>
    <name>Sweep</name>
    <message>
        <source>%1 received packets were lost on the echo socket during the sweep, its receive queue being full (a flood of replies?). Silent also when asked once more while packets were still lost, and so perhaps answering unheard: %2 of the addresses listed as silent.</source>
        <translation>%1 empfangene Pakete gingen während des Durchlaufs am Echo-Socket verloren, weil seine Empfangswarteschlange voll war (eine Flut von Antworten?). Auch bei der zweiten Anfrage still, während noch Pakete verloren gingen, und so vielleicht ungehört antwortend: %2 der als still geführten Adressen.</translation>
    </message>
</context>
<context>
    <name>Template</name>
    <message>
        <source>Range check error: %1 %2 lies outside 0 to 2147483647</source>
        <translation>Fehler bei Bereichsprüfung: %1 %2 liegt außerhalb von 0 bis 2147483647</translation>
    </message>
    <message>
        <source>Failed to set data for &quot;LastKey&quot;: the registry key %1 cannot be opened in %2</source>
        <translation>Die Daten für &quot;LastKey&quot; konnten nicht gesetzt werden: Der Registry-Schlüssel %1 kann in %2 nicht geöffnet werden</translation>
    </message>
</context>
<context>
    <name>UpDown</name>
    <message>
        <source>Up-down range %1..%2 is empty</source>
        <translation>Der Bereich %1..%2 des Auf-Ab-Steuerelements ist leer</translation>
    </message>
</context>
</TS>
