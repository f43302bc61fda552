var k: Integer; words: array[0..3] of string; c: Char; s: string;
begin
  words[0] := 'red'; words[1] := 'Green'; words[2] := 'blue'; words[3] := '';
  for k := 0 to 3 do
    case words[k] of
      'red', 'orange': PSWrite('warm,');
      'blue': PSWrite('cold,');
      '': PSWrite('empty,');
    else PSWrite('?' + words[k] + ',');
    end;
  s := 'aZ5-';
  for k := 1 to Length(s) do
  begin
    c := s[k];
    case c of
      'a'..'z': PSWrite(' lower');
      'A'..'Z': PSWrite(' upper');
      '0'..'9': PSWrite(' digit');
    else PSWrite(' other');
    end;
  end;
end.
