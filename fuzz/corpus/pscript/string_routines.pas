var s: string;
begin
  s := 'Hello';
  PSWriteln(s + ', ' + 'world' + '!' + ' ' + IntToStr(Length(s)) + ' ' + s[1] + s[Length(s)]);
  s[1] := 'J';
  PSWriteln(s);
  PSWriteln(Copy(s, 2, 3) + '|' + Copy(s, 0, 2) + '|' + Copy(s, 4, 100) + '|' + Copy(s, 9, 1) + '|' + Copy(s, 2, -1) + '|');
  PSWriteln(IntToStr(Pos('l', s)) + ' ' + IntToStr(Pos('lo', s)) + ' ' + IntToStr(Pos('x', s)) + ' ' + IntToStr(Pos('', s)));
  Delete(s, 2, 2);
  PSWrite(s + ' ');
  Delete(s, 10, 1); Delete(s, 0, 1); Delete(s, 3, 5);
  PSWrite(s + ' ');
  Insert('ab', s, 2);
  PSWrite(s + ' ');
  Insert('<', s, 0); Insert('>', s, 99);
  PSWriteln(s);
  PSWriteln(UpperCase('mIxEd 9') + ' ' + LowerCase('MiXeD') + ' [' + Trim('  a b '#9) + '][' + TrimLeft('  x ') + '][' +
            TrimRight('  x ') + ']');
  PSWriteln(StringReplace('a-b-c', '-', '+', [rfReplaceAll]) + ' ' + StringReplace('a-b-c', '-', '+', []) + ' ' +
            StringReplace('aXbx', 'x', '_', [rfReplaceAll, rfIgnoreCase]) + ' ' + StringReplace('abc', '', '-', [rfReplaceAll]));
  PSWriteln('It''s' + #9 + 'tab' + #$41 + #13#10 + 'next');
  if ('abc' < 'abd') and ('B' < 'a') and ('ab' < 'abc') and (s >= '<') then PSWriteln('ordered');
end.
