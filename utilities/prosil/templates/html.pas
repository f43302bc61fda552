{ html.pas: the text tags of a scan file in a form fit for an HTML page.

  For report.html. Adds, and writes nothing:
    HtmlCode, HtmlEncodation, HtmlSymbology    decoded data, codewords, name
    HtmlFilename, HtmlFilepath, HtmlTime,
    HtmlUIVersion, HtmlCoreVersion              file, time and program texts
    HtmlPluginName_<name>, HtmlPluginDesc_<name>,
    HtmlPluginOutput_<name>                     each plug-in result's texts
    PluginsClass                                'none' without plug-in results

  Markup characters become entity references and every other byte above 127
  a numeric character reference, so the page stays plain ASCII whatever the
  texts hold. Decoded data and codewords are Windows-1252 bytes (control
  codes named in guillemets, function characters as superscript digits);
  the other texts are read as UTF-8 where their bytes are UTF-8, else as
  Windows-1252. Control codes are shown as their control pictures. }

function Ref(code: Integer): string;
begin
  Result := '&#' + IntToStr(code) + ';';
end;

{ The character that a Windows-1252 byte stands for; bytes the code page
  leaves undefined (0x81 is the engine's mark of an unreadable character)
  become the replacement character. }
function Cp1252(b: Integer): Integer;
begin
  case b of
    $80: Result := $20AC;
    $82: Result := $201A;
    $83: Result := $0192;
    $84: Result := $201E;
    $85: Result := $2026;
    $86: Result := $2020;
    $87: Result := $2021;
    $88: Result := $02C6;
    $89: Result := $2030;
    $8A: Result := $0160;
    $8B: Result := $2039;
    $8C: Result := $0152;
    $8E: Result := $017D;
    $91: Result := $2018;
    $92: Result := $2019;
    $93: Result := $201C;
    $94: Result := $201D;
    $95: Result := $2022;
    $96: Result := $2013;
    $97: Result := $2014;
    $98: Result := $02DC;
    $99: Result := $2122;
    $9A: Result := $0161;
    $9B: Result := $203A;
    $9C: Result := $0153;
    $9E: Result := $017E;
    $9F: Result := $0178;
    $81, $8D, $8F, $90, $9D: Result := $FFFD;
  else
    Result := b;
  end;
end;

{ One character (a Unicode code point) as HTML text. }
function HtmlChar(code: Integer): string;
begin
  case code of
    9: Result := Chr(9);
    0..8, 10..31: Result := Ref($2400 + code);
    127: Result := Ref($2421);
    34: Result := '&quot;';
    38: Result := '&amp;';
    39: Result := '&#39;';
    60: Result := '&lt;';
    62: Result := '&gt;';
    32..33, 35..37, 40..59, 61, 63..126: Result := Chr(code);
  else
    Result := Ref(code);
  end;
end;

function HtmlOf1252(const s: string): string;
var
  i: Integer;
begin
  Result := '';
  for i := 1 to Length(s) do
    Result := Result + HtmlChar(Cp1252(Ord(s[i])));
end;

{ UTF-8 sequences as their characters (overlong forms, surrogates and
  values above U+10FFFF are not UTF-8); any other byte as Windows-1252. }
function HtmlOfText(const s: string): string;
var
  i, b, c, n, k, code, lo, hi: Integer;
  ok: Boolean;
begin
  Result := '';
  i := 1;
  while i <= Length(s) do
  begin
    b := Ord(s[i]);
    n := 0;
    code := 0;
    lo := $80;
    hi := $BF;
    if (b >= $C2) and (b <= $DF) then
    begin
      n := 1;
      code := b and $1F;
    end
    else if (b >= $E0) and (b <= $EF) then
    begin
      n := 2;
      code := b and $0F;
      if b = $E0 then lo := $A0;
      if b = $ED then hi := $9F;
    end
    else if (b >= $F0) and (b <= $F4) then
    begin
      n := 3;
      code := b and $07;
      if b = $F0 then lo := $90;
      if b = $F4 then hi := $8F;
    end;
    ok := (n > 0) and (i + n <= Length(s));
    k := 1;
    while ok and (k <= n) do
    begin
      c := Ord(s[i + k]);
      if k = 1 then
        ok := (c >= lo) and (c <= hi)
      else
        ok := (c >= $80) and (c <= $BF);
      code := code * 64 + (c and $3F);
      Inc(k);
    end;
    if ok then
    begin
      Result := Result + HtmlChar(code);
      i := i + n + 1;
    end
    else
    begin
      Result := Result + HtmlChar(Cp1252(b));
      Inc(i);
    end;
  end;
end;

procedure AddData(const tag: string);
begin
  PSAddTagResult('Html' + tag, HtmlOf1252(PSGetTagResult(tag)));
end;

procedure AddText(const tag: string);
begin
  PSAddTagResult('Html' + tag, HtmlOfText(PSGetTagResult(tag)));
end;

var
  i, plugins: Integer;
  name: string;
begin
  AddData('Code');
  AddData('Encodation');
  AddData('Symbology');
  AddText('Filename');
  AddText('Filepath');
  AddText('Time');
  AddText('UIVersion');
  AddText('CoreVersion');
  plugins := StrToIntDef(PSGetTagResult('NumPlugins'), 0);
  if plugins > 0 then
    PSAddTagResult('PluginsClass', 'plugins')
  else
    PSAddTagResult('PluginsClass', 'none');
  for i := 1 to plugins do
  begin
    name := PSGetTagResult('Plugin_Name_' + IntToStr(i));
    { Two results of one name share their tags; the first one's stay. }
    if PSGetTagResult('HtmlPluginName_' + name) = '' then
    begin
      PSAddTagResult('HtmlPluginName_' + name, HtmlOfText(name));
      PSAddTagResult('HtmlPluginDesc_' + name, HtmlOfText(PSGetTagResult('Plugin_Desc_' + name)));
      PSAddTagResult('HtmlPluginOutput_' + name, HtmlOfText(PSGetTagResult('Plugin_Output_' + name)));
    end;
  end;
end.
