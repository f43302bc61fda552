var i: Integer;
begin
  for i := 0 to 7 do
    case i of
      0: PSWrite('zero ');
      1, 3: PSWrite('odd ');
      4..6: PSWrite('mid ');
    else
      PSWrite('other ');
    end;
end.
