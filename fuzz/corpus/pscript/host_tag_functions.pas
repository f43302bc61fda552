begin
  PSWrite('[' + PSGetTagResult('Grade') + '][' + PSGetTagResult('missing') + ']');
  PSAddTagResult('MyTag', 'v1');
  PSWrite(pSgEtTaGrEsUlT('mytag'));
end.
